// The Windows board's task as sagelet.exe enable registers it.
#include "sagelet/task_xml.h"

#include <gtest/gtest.h>

#include "testsupport/missing_tool.h"
#include "testsupport/test_files.h"
#include "testsupport/test_process.h"

namespace sagelet {

namespace {

using namespace testsupport;

// Board folders whose names XML must escape, or that a comment could not
// hold: each gives a valid task whose working folder reads back as named.
TEST(SageletWindowsTask, FilledInForAnyFolderIsValidAndNamesIt) {
  // Without xmllint neither the schema nor the read-back can be checked, so the test throws before
  // it has compared anything.
  std::string xmllint = program_on_path("xmllint");
  if (xmllint.empty()) throw MissingTool("xmllint (Debian's libxml2-utils)");
  std::string schema = std::string(SAGELET_SOURCE_DIR) + "/packaging/windows/task-schema.xsd";
  // The last folder holds the marker itself: filled_task resumes its search after the text it put
  // in, so C:\BOARD\BOARD goes in once and is not filled again without end.
  const char* folders[] = {
      "C:\\BBS\\Tips",    "C:\\BBS\\Tips & Tricks", "C:\\BBS\\<Tips> \"quoted\" 'too'", "D:\\Jürgen-Доска-café\\a--b",
      "C:\\BOARD\\BOARD",
  };
  TempDir work;
  for (const char* folder : folders) {
    SCOPED_TRACE(folder);
    std::string task = filled_task(folder);
    EXPECT_EQ(task.find("Before importing"), std::string::npos) << "the directions for filling in by hand stay";
    write_file(work / "task.xml", task);
    RunResult valid = run({xmllint, "--noout", "--schema", schema, work / "task.xml"});
    EXPECT_EQ(valid.status, 0) << valid.errors;
    RunResult named = run({xmllint, "--xpath", "string(//*[local-name()='WorkingDirectory'])", work / "task.xml"});
    // XPath's string() undoes the escaping, so the output is compared with the folder as named,
    // not with its &amp; form; the line end is xmllint's own.
    EXPECT_EQ(named.output, folder + std::string("\n"));
    RunResult described = run({xmllint, "--xpath", "string(//*[local-name()='Description'])", work / "task.xml"});
    // The comma after the folder shows that the whole name arrived, not just its beginning.
    EXPECT_NE(described.output.find(std::string("in ") + folder + ","), std::string::npos) << described.output;
  }
}

TEST(SageletWindowsTask, NamedForItsFolderWithoutWhatNamesForbid) {
  struct Case {
    const char* folder;
    const char* name;
  };
  const Case cases[] = {
      {"C:\\BBS\\Tips", "Sagelet\\C_BBS_Tips"},
      {"C:\\BBS\\Tips & Tricks", "Sagelet\\C_BBS_Tips & Tricks"},
      {"\\\\server\\share\\board", "Sagelet\\__server_share_board"},
      {"D:\\Jürgen\\a|b", "Sagelet\\D_Jürgen_a_b"},
  };
  for (const Case& c : cases) EXPECT_EQ(task_name(c.folder), c.name) << c.folder;
}

}  // namespace

}  // namespace sagelet

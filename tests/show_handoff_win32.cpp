// Stands in for SGLT10-2.EXE in the Windows pair run (scripts/ports): writes
// what the hand-off gave it to handoff.txt, one item a line in brackets,
// and ends with status 7, which SGLT10-1.EXE must end with too.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
  int length = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return {};
  std::string out(static_cast<std::size_t>(length - 1), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::FILE* out = std::fopen("handoff.txt", "wb");
  if (!out) return 1;
  // The program's own name is the caller's business; the rest must be ours.
  for (int i = 1; i < argc; ++i) std::fprintf(out, "argument [%s]\n", utf8(argv[i]).c_str());
  wchar_t value[256];
  DWORD length = ::GetEnvironmentVariableW(L"SAGELET_PROBE", value, 256);
  std::fprintf(out, "environment [%s]\n", length > 0 && length < 256 ? utf8(value).c_str() : "");
  wchar_t directory[MAX_PATH];
  if (::GetCurrentDirectoryW(MAX_PATH, directory) > 0) std::fprintf(out, "directory [%s]\n", utf8(directory).c_str());
  DWORD mode;
  std::fprintf(out, "standard output [%s]\n",
               ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) ? "console" : "redirected");
  std::fclose(out);
  std::printf("handed over\n");  // text mode: CR LF
  return 7;
}

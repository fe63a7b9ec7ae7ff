@echo off
rem Runs the pair once in the board directory, the one this file stands in,
rem and logs the run in sagelet.log there: one line with the date, the time
rem and the pair's exit status, and after a failed run what the pair showed
rem and what sagelet check finds. Ends with the pair's status, which Task
rem Scheduler shows as the Last Run Result.
setlocal
cd /d "%~dp0"
rem The log stays small: past 256 KB it becomes sagelet.old, replacing the
rem one before.
if exist sagelet.log for %%L in (sagelet.log) do if %%~zL GTR 262144 move /y sagelet.log sagelet.old >nul
SGLT10-1.EXE <NUL >sagelet.out 2>&1
set status=%errorlevel%
if %status% EQU 0 (
  >>sagelet.log echo %date% %time% status 0
) else (
  >>sagelet.log echo %date% %time% status %status%, the run failed:
  >>sagelet.log type sagelet.out
  rem The check ends its lines with LF alone; each goes to the log as a
  rem line of its own, CR LF ended as the rest.
  sagelet.exe check <NUL >sagelet.chk 2>&1
  for /f "usebackq eol= delims=" %%L in ("sagelet.chk") do >>sagelet.log echo.%%L
  del sagelet.chk
)
del sagelet.out
exit /b %status%

@echo off
rem Copies the club's text files to the disk in drive A.
if "%1"=="" goto usage
copy C:\CLUB\*.TXT A:\%1
if errorlevel 1 echo Copy failed.
goto end
:usage
echo Usage: BACKUP folder
:end

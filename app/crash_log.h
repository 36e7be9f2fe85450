#pragma once
#include <string>

// Crash log: a handler set up during static initialisation catches every crash signal, prints
// the stack trace to standard error and appends the same trace to "crash_log.txt" in the
// application's cache folder, between a version header and a line of 29 hyphens. An uncaught
// exception (std::terminate) is a crash too: the lines that name it come first, on standard error
// and in the entry. Crashes that come together make one entry, by the first thread to crash, and
// the process ends by its signal. Some address space is held back from the start for a crash for
// want of memory.

// Path of the crash log (UTF-8); empty until setupCrashLog has run, so an earlier crash is
// reported on standard error only.
extern std::string crashLogPath;
// First line of every entry: "version: " and the program's version (UTF-8).
extern std::string crashLogHeader;

// Fixes the crash log's path and header; called once the application is named, so the cache
// folder is the program's own. Creates the folder when it is missing.
void setupCrashLog();

// How long a crash report may write nothing before it is given up, in seconds (two minutes unless
// set): it waits on something it cannot have (a lock its own thread or a crashed one holds), and
// the process then ends as the crash would have ended it, with an entry that says so.
void setCrashReportPatience(int seconds);

// Where the crash log lives for this application: "crash_log.txt" in its cache folder (UTF-8).
std::string defaultCrashLogPath();

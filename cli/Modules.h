// The program's modules: parts of tesk that live in shared objects of their
// own and are opened only by the runs that need them, so that every other
// run starts without loading what they pull in (GDAL for `tesk convert`,
// Qt for the window and the PDF and SVG pictures).
//
// A module lies beside the program in the build tree, and in LIBDIR/tesk
// when installed; it is found from the program's own place, so that an
// installation under any prefix works.
#pragma once

#include <functional>
#include <string>

// The folder of the running program.
std::string ProgramDir();

// Opens the module named pszModule (a file name such as "libtesk_qt.so") and
// hands it to pfnAccept, which takes its entry point or says why not (a
// module of another version). The module stays loaded to the end of the run.
// False when no candidate was accepted, with the reason in strWhy: "is not
// installed beside DIR" or "cannot be loaded: ...".
bool OpenProgramModule(const char* pszModule, const std::function<bool(void* pModule)>& pfnAccept,
                       std::string& strWhy);

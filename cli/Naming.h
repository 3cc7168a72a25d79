// File names of the outputs, written once for every command: the name
// without its folder, the stem without its extension, the extension.
#pragma once

#include <string>

// "a/b/x.sem" -> "x.sem".
std::string FileNameOf(const std::string& strPath);

// The name without its last extension: "x.sem" -> "x", "x.tar.gz" ->
// "x.tar". A leading dot does not start one: ".profile" stays whole.
std::string StemOf(const std::string& strName);

// The last extension of the path's file name in lower case, without the
// dot: "a/X.PNG" -> "png"; "" when there is none.
std::string ExtensionOf(const std::string& strPath);

// True when the path's extension is strExt (lower case, no dot), in any case.
bool HasExtension(const std::string& strPath, const char* pszExt);

// The default output of a single input: the input with its extension
// replaced by strExt ("x.sem" -> "x.png"), or strExt appended when the
// input has none or already has that one ("x.png" -> "x.png.png"), so the
// output never takes the input's own name.
std::string DefaultOutputPath(const std::string& strInput, const std::string& strExt);

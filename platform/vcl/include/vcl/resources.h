// Files embedded in the program.
#pragma once

#include <vcl/sysutils.h>

#include <string>
#include <vector>

// Embedded files (vcl_add_resources in CMake), looked up by file name, with
// or without the extension given.
bool FindResource(const String& name, const String& extension, std::string* contents);
std::vector<String> ListResources(const String& extension);

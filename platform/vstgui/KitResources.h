// Where the editor's resources (images "bmp%05d.png", the help text) are
// found: the folder set with KitSetResourceDirectory, else the one named by
// the environment variable LUMRA_RESOURCES, else "resources" next to the
// library (or program) that holds this code.
#pragma once

#include <string>

// "" restores the lookup.
void KitSetResourceDirectory(const std::string& directory);
std::string KitGetResourceDirectory();
// The full path of a resource file name in that folder.
std::string KitResourcePath(const std::string& fileName);

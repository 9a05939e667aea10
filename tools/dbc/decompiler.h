// Prints any image back as database source: rebuilds the statements and nodes the image holds
// (shared nodes named after their index) and prints them with the source printer. For an image
// the compiler made, compiling the text again gives the same image byte for byte; what a
// malformed image cannot say is printed as a comment where it stands.
#pragma once

#include <string>

#include "image.h"

namespace dbc {

std::string DecompileImage(const mdb::DbImage& image);

}  // namespace dbc

// Writes an image as C++ source: constexpr arrays and one DbImage with designated
// initializers, behind `const DbImage& ShippedImage()`.
#pragma once

#include <string>
#include <vector>

#include "owned_image.h"
#include "provenance.h"

namespace dbc {

// `sources` are named in the banner.
std::string WriteImageCpp(const OwnedImage& image, const std::vector<std::string>& sources);

// Writes where each image node was written as C++: the table behind
// `const dbc::ProvenanceTable& dbc::ShippedProvenance()`. `files` are the compile's files
// (SourceSite::file indexes them); the table and the banner name them by base name.
std::string WriteProvenanceCpp(const Provenance& provenance, const std::vector<std::string>& files);

// The sixteen counts, "name value" separated by commas, for the build log.
std::string CountsLine(const OwnedImage& image);

}  // namespace dbc

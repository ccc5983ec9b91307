// Checks of written pictures: the PNG signature and size, and that an SVG file
// is well-formed XML with an <svg> root (read back with expat).
#pragma once

#include <expat.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace hf::test {

inline constexpr std::array<unsigned char, 8> kPngSignature = {0x89, 'P',  'N',  'G',
                                                               '\r', '\n', 0x1a, '\n'};

// Width and height of a PNG file's image, when the text begins with the PNG
// signature and an IHDR chunk.
inline std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(const std::string& png) {
  if (png.size() < 24) return std::nullopt;
  for (std::size_t i = 0; i < 8; ++i) {
    if (static_cast<unsigned char>(png[i]) != kPngSignature[i]) return std::nullopt;
  }
  if (png.compare(12, 4, "IHDR") != 0) return std::nullopt;
  auto be32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) v = (v << 8) | static_cast<unsigned char>(png[at + k]);
    return v;
  };
  return std::make_pair(be32(16), be32(20));
}

// The name of the root element of a well-formed XML text; nothing when expat
// finds the text malformed or incomplete.
inline std::optional<std::string> xml_root(const std::string& text) {
  struct State {
    std::string root;
  } state;
  XML_Parser p = XML_ParserCreate(nullptr);
  XML_SetUserData(p, &state);
  XML_SetStartElementHandler(p, [](void* data, const XML_Char* name, const XML_Char**) {
    auto* s = static_cast<State*>(data);
    if (s->root.empty()) s->root = name;
  });
  const bool ok =
      XML_Parse(p, text.data(), static_cast<int>(text.size()), /*isFinal=*/1) == XML_STATUS_OK;
  XML_ParserFree(p);
  if (!ok) return std::nullopt;
  return state.root;
}

}  // namespace hf::test

#include "compress/compress.h"

namespace nax {

std::vector<uint8_t> compress(const uint8_t* /*data*/, size_t /*size*/, int /*level*/) { return {}; }

}  // namespace nax

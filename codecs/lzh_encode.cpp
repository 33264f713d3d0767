// Placeholder until the codec is written: raises so that nothing silently passes.
#include "codecs/coded_stream.h"

namespace ok {
void LzhEncode(TCodingState&){ throw Exception("codec not built yet"); }
}  // namespace ok

#pragma once
// The LZH5 side-by-side coder's entry (lh5_side_by_side.cpp), called by Lh5Encode.
#include <cstdint>

#include "codecs/coded_stream_internal.h"

namespace ok::lh5 {

// Codes the whole input with several match finders when it is large enough and cores are to be
// had (see Lh5ParallelParams and Lh5CoreLender); size is the input's size as announced. Returns
// false, having read nothing, when the input is to be coded on this thread instead. Either way
// Lh5LastParallelStats is reset for this coding.
bool EncodeSideBySide(CodedStream& s, int64_t size);

}  // namespace ok::lh5

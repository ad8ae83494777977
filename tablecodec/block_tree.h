// Plain-making steps of block trees: descramble, expand, delta-decode, then the
// nested trees; and the byte-order toggle of a plain tree. Every operation is given
// the number of bytes its buffer holds and stays inside the tree and that buffer.
#pragma once

#include <cstdint>

namespace dravix::codec {

// The plain tree (the same buffer, or a new one from DRUZNewPTR when it had to be
// expanded), or null. A nested tree that would need expanding fails its parent.
unsigned char* BePlainBlockTree(unsigned char* tree, uint32_t capacity);

// The tree itself when it is not compressed, a new expanded tree (DRUZNewPTR), or
// null. The old tree stays the caller's.
unsigned char* ExpandBlockTree(unsigned char* tree, uint32_t capacity);

// Delta decoding in place: 0, -2 (bad size, negative count, flags not exactly the
// delta bit), -32 (no magic, invalid descriptor or element size, block outside).
int DesubBlockTree(unsigned char* tree, uint32_t capacity);

// Byte-order toggle of a plain tree: 0, -2 (no magic, bad size, flags not 0), -32
// (negative count, invalid descriptor, block outside). On failure nothing changes.
int SwapBlockTree(unsigned char* tree, uint32_t capacity);

// Converts a plain tree to host order when it is stored in the other one; 0 or the
// result of SwapBlockTree.
int SwapBlockTreeToHost(unsigned char* tree, uint32_t capacity);

using BlockTreeProc = int (*)(unsigned char* tree, uint32_t capacity);

// Calls fn on a plain tree, then on each nested tree directly below it: 0, the first
// nonzero result of fn, -2 (bad header or flags not 0), -32 (negative count,
// invalid descriptor, block outside, no memory).
int RecursiveProcBlockTree(unsigned char* tree, uint32_t capacity, BlockTreeProc fn);

}  // namespace dravix::codec

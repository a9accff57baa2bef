#pragma once
// How the window's process hands memory back (glibc): call first in main.
namespace kvwin
{

// glibc raises its mmap threshold to the size of every large block that is
// freed, up to 32 MiB. After that, blocks of that size (an import's read
// buffer, zlib's state when the traffic log packs a block, the serial port's
// read chunks) come from the heap, and the holes they leave between the
// window's long-lived objects stay resident: the window's RSS grew about 2 MB
// an hour in the fault soak while heaptrack showed its live heap flat. Fixed
// thresholds keep each large block in a mapping of its own, returned when it
// is freed, and give back the top of the heap once 128 KiB of it are free.
void fixAllocatorThresholds();

} // namespace kvwin

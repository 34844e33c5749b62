# Compile flags and the core's folders, kept here once. Read by CMakeLists.txt,
# pc/dos/dos.mk (included), fuzz/build.sh and tests/e2e/test_core_headers.sh, so
# keep to plain `NAME := words` lines: one per variable, no make functions.

# The freestanding core: the folders both programs are built from.
CORE_DIRS := base serial doorkit game
# The platform layer's code that both platforms share (its *.cpp; the headers of
# pc/ are the platform interface itself): freestanding like the core, built into
# both programs.
PC_SHARED_DIRS := pc

CXX_STD := -std=c++17

# Warnings for every file of ours; WERROR where the tree's rule holds them to it.
WARNINGS := -Wall -Wextra -Wno-missing-field-initializers
WERROR := -Werror

# The DOS program: 16-bit real mode, no C++ run-time support.
ARCHFLAGS := -m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -nostdlib -fno-pic -fno-pie -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-stack-protector -fno-threadsafe-statics -fno-use-cxa-atexit -mpreferred-stack-boundary=2 -ffunction-sections -fdata-sections

# Size first: the -m16 code carries an operand- or address-size prefix on most
# instructions (a fifth of its bytes); -Oz and link-time optimisation (whole-
# program inlining and pruning) take back about a tenth. The program has no hot
# loop worth a byte, so the loop optimisers, jump tables and clones that trade
# size for speed are off too (about 1.1 KB together, the difference between the
# program fitting 64 KiB or not).
SIZEFLAGS := -Oz -fno-jump-tables -fno-ipa-cp-clone -fno-ipa-sra -fno-peel-loops -fno-tree-loop-optimize

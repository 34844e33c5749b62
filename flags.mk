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

# Optimised for size (-Oz), with loop optimisation and loop peeling on: they
# take about a fifth off the time of the local output (in DOSBox at a fixed speed,
# colour-coded lines 23%, ANSI lines 17%; bench/dos_budget.py) for 0.4 KB of code.
# Jump tables and the clones and argument splitting of interprocedural
# optimisation stay off: neither the colour writer nor the ANSI interpreter ran
# faster with them (nor with -Os), and the jump tables take 0.6 KB of the data
# segment. -O2 no longer fits the code segment. The budgets are the small model's
# segments and its memory at run time, which pc/dos/budget.sh checks at each link;
# the file's size is none. The -m16 code carries an operand- or address-size
# prefix on most instructions; link-time optimisation (whole-program inlining and
# pruning) takes back about a tenth.
SIZEFLAGS := -Oz -fno-jump-tables -fno-ipa-cp-clone -fno-ipa-sra

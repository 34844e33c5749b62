# The real-mode DOS program, built from the same core sources as the host
# program plus the DOS runtime in pc/dos/. Called from the top-level Makefile as
#   $(MAKE) -f pc/dos/dos.mk OUT=out/dos
# Output: $(OUT)/KORVELSQ.COM while the program fits one 64 KiB segment, else the
# small-model $(OUT)/KORVELSQ.EXE, its segments and memory checked against the
# small model's budgets (pc/dos/budget.sh); the helper programs the DOSBox tests use
# (KEYSTUFF.COM, SCRDUMP.COM, WAITDCD.COM, RTCHECK.COM, VECDUMP.COM, FOSSIL.COM,
# DOSCOUNT.COM, KEYWATCH.COM). The sysop's files (the guide, the archive) are make dist's
# (tools/dist.sh).
OUT ?= out/dos
CXX ?= g++
LD ?= ld
OBJCOPY ?= objcopy

# ARCHFLAGS, SIZEFLAGS, the warnings and the core's folders.
include flags.mk
CXXFLAGS_DOS := $(ARCHFLAGS) $(SIZEFLAGS) -flto $(CXX_STD) -I. $(WARNINGS)
# The runtime's own files are held to the tree's rule; core files are already
# checked with -Werror by the host build.
RTFLAGS := $(WERROR)
LINK := $(CXX) $(ARCHFLAGS) $(SIZEFLAGS) -flto=auto -no-pie -static -Wl,--gc-sections -Wl,--no-check-sections \
        -Wl,--no-warn-rwx-segments -Wl,--build-id=none

CORE_SRC := $(wildcard $(addsuffix /*.cpp,$(CORE_DIRS)))
# The platform code both programs share (PC_SHARED_DIRS) counts as runtime: the
# helper programs link it too.
PC_SRC := $(wildcard $(addsuffix /*.cpp,$(PC_SHARED_DIRS)))
RT_SRC := $(PC_SRC) $(wildcard pc/dos/*.cpp)
TOOL_SRC := $(wildcard pc/dos/tools/*.cpp)
OBJ := $(OUT)/obj
CORE_OBJ := $(patsubst %.cpp,$(OBJ)/%.o,$(CORE_SRC))
RT_OBJ := $(OBJ)/pc/dos/Start.o $(patsubst %.cpp,$(OBJ)/%.o,$(RT_SRC))
TOOL_COM := $(OUT)/KEYSTUFF.COM $(OUT)/SCRDUMP.COM $(OUT)/WAITDCD.COM $(OUT)/RTCHECK.COM \
            $(OUT)/VECDUMP.COM
TOOL_LIBS := $(OBJ)/base/Number.o
HEADERS := $(wildcard $(addsuffix /*.h,$(CORE_DIRS)) pc/*.h pc/dos/*.h) flags.mk

.PHONY: all
.SECONDARY:
all: $(OUT)/KORVELSQ.stamp $(TOOL_COM) $(OUT)/FOSSIL.COM $(OUT)/DOSCOUNT.COM $(OUT)/KEYWATCH.COM

$(OBJ)/pc/dos/Start.o: pc/dos/Start.S
	@mkdir -p $(dir $@)
	$(CXX) $(ARCHFLAGS) -c $< -o $@

$(OBJ)/pc/dos/%.o: pc/dos/%.cpp $(HEADERS)
	@mkdir -p $(dir $@)
	$(CXX) $(CXXFLAGS_DOS) $(RTFLAGS) -c $< -o $@

$(patsubst %.cpp,$(OBJ)/%.o,$(PC_SRC)): $(OBJ)/pc/%.o: pc/%.cpp $(HEADERS)
	@mkdir -p $(dir $@)
	$(CXX) $(CXXFLAGS_DOS) $(RTFLAGS) -c $< -o $@

$(OBJ)/%.o: %.cpp $(HEADERS)
	@mkdir -p $(dir $@)
	$(CXX) $(CXXFLAGS_DOS) -c $< -o $@

# A .COM while everything fits one segment; the link script refuses otherwise,
# and the small-model .EXE is built instead. Only one of the two is left in $(OUT).
$(OUT)/KORVELSQ.stamp: $(RT_OBJ) $(CORE_OBJ) pc/dos/com.ld pc/dos/exe.ld pc/dos/budget.sh
	@mkdir -p $(OUT)
	@rm -f $(OUT)/KORVELSQ.COM $(OUT)/KORVELSQ.EXE
	@if $(LINK) -Wl,-T,pc/dos/com.ld -Wl,-Map=$(OUT)/KORVELSQ.map -o $(OUT)/KORVELSQ.elf \
	        $(RT_OBJ) $(CORE_OBJ) 2>$(OUT)/com-link.log; then \
	    $(OBJCOPY) -O binary $(OUT)/KORVELSQ.elf $(OUT)/KORVELSQ.COM; \
	    echo "built $(OUT)/KORVELSQ.COM"; \
	elif grep -q 'no longer fits one segment' $(OUT)/com-link.log; then \
	    $(LINK) -Wl,-T,pc/dos/exe.ld -Wl,-Map=$(OUT)/KORVELSQ.map -o $(OUT)/KORVELSQ.elf \
	        $(RT_OBJ) $(CORE_OBJ) && \
	    $(OBJCOPY) -O binary $(OUT)/KORVELSQ.elf $(OUT)/KORVELSQ.EXE && \
	    echo "built $(OUT)/KORVELSQ.EXE"; \
	else cat $(OUT)/com-link.log; exit 1; fi
	@pc/dos/budget.sh $(OUT)/KORVELSQ.elf
	@touch $@

# The budget benchmark's build: the same program, telling its stack's
# high-water mark in STACKUSE.TXT at the end.
$(OUT)/bench/KORVELSQ.EXE: $(RT_OBJ) $(CORE_OBJ) $(OBJ)/bench/dos/StackReport.o pc/dos/exe.ld
	@mkdir -p $(dir $@)
	$(LINK) -Wl,-T,pc/dos/exe.ld -o $(@:.EXE=.elf) $(RT_OBJ) $(CORE_OBJ) $(OBJ)/bench/dos/StackReport.o
	$(OBJCOPY) -O binary $(@:.EXE=.elf) $@

# The budget benchmark's output-speed program: the core without the game's entry.
$(OUT)/bench/OUTSPEED.EXE: $(RT_OBJ) $(filter-out $(OBJ)/game/Main.o,$(CORE_OBJ)) $(OBJ)/bench/dos/OutputSpeed.o pc/dos/exe.ld
	@mkdir -p $(dir $@)
	$(LINK) -Wl,-T,pc/dos/exe.ld -o $(@:.EXE=.elf) $(filter-out %.ld,$^)
	$(OBJCOPY) -O binary $(@:.EXE=.elf) $@

# The budget benchmark's line-speed program: the kit's output to a caller on COM1.
$(OUT)/bench/LINESPD.EXE: $(RT_OBJ) $(filter-out $(OBJ)/game/Main.o,$(CORE_OBJ)) $(OBJ)/bench/dos/LineSpeed.o pc/dos/exe.ld
	@mkdir -p $(dir $@)
	$(LINK) -Wl,-T,pc/dos/exe.ld -o $(@:.EXE=.elf) $(filter-out %.ld,$^)
	$(OBJCOPY) -O binary $(@:.EXE=.elf) $@

# Helper programs: the runtime without the core.
$(OUT)/KEYSTUFF.COM: $(OBJ)/pc/dos/tools/KeyStuff.o $(RT_OBJ) pc/dos/com.ld
$(OUT)/SCRDUMP.COM: $(OBJ)/pc/dos/tools/ScrDump.o $(RT_OBJ) pc/dos/com.ld
$(OUT)/WAITDCD.COM: $(OBJ)/pc/dos/tools/WaitDcd.o $(RT_OBJ) $(TOOL_LIBS) pc/dos/com.ld
$(OUT)/RTCHECK.COM: $(OBJ)/pc/dos/tools/RtCheck.o $(RT_OBJ) $(TOOL_LIBS) pc/dos/com.ld
$(OUT)/VECDUMP.COM: $(OBJ)/pc/dos/tools/VecDump.o $(RT_OBJ) pc/dos/com.ld
$(TOOL_COM):
	$(LINK) -Wl,-T,pc/dos/com.ld -Wl,--defsym=HEAP_SIZE=0x1400 -Wl,--defsym=STACK_SIZE=0x800 \
	    -o $(@:.COM=.elf) $< $(RT_OBJ) $(TOOL_LIBS)
	$(OBJCOPY) -O binary $(@:.COM=.elf) $@

# The resident FOSSIL driver the tests use: plain 16-bit assembly without the
# runtime, since all of it but the install code stays in memory.
$(OUT)/FOSSIL.COM: pc/dos/tools/Fossil.S pc/dos/tools/Resident.inc pc/dos/com.ld
	@mkdir -p $(OBJ)/pc/dos/tools
	$(CXX) $(ARCHFLAGS) -c $< -o $(OBJ)/pc/dos/tools/Fossil.o
	$(LINK) -Wl,-T,pc/dos/com.ld -o $(@:.COM=.elf) $(OBJ)/pc/dos/tools/Fossil.o
	$(OBJCOPY) -O binary $(@:.COM=.elf) $@

# The keyboard watch of the local DOSBox runs, resident the same way.
$(OUT)/KEYWATCH.COM: pc/dos/tools/KeyWatch.S pc/dos/com.ld
	@mkdir -p $(OBJ)/pc/dos/tools
	$(CXX) $(ARCHFLAGS) -c $< -o $(OBJ)/pc/dos/tools/KeyWatch.o
	$(LINK) -Wl,-T,pc/dos/com.ld -o $(@:.COM=.elf) $(OBJ)/pc/dos/tools/KeyWatch.o
	$(OBJCOPY) -O binary $(@:.COM=.elf) $@

# The resident counter of DOS calls, built the same way.
$(OUT)/DOSCOUNT.COM: pc/dos/tools/DosCount.S pc/dos/tools/Resident.inc pc/dos/com.ld
	@mkdir -p $(OBJ)/pc/dos/tools
	$(CXX) $(ARCHFLAGS) -c $< -o $(OBJ)/pc/dos/tools/DosCount.o
	$(LINK) -Wl,-T,pc/dos/com.ld -o $(@:.COM=.elf) $(OBJ)/pc/dos/tools/DosCount.o
	$(OBJCOPY) -O binary $(@:.COM=.elf) $@

$(OBJ)/pc/dos/tools/%.o: pc/dos/tools/%.cpp $(HEADERS)
	@mkdir -p $(dir $@)
	$(CXX) $(CXXFLAGS_DOS) $(RTFLAGS) -c $< -o $@


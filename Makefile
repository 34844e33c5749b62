# Top-level build: the host program (CMake) and the DOS program (pc/dos/dos.mk).
BUILD ?= build
DOS_OUT ?= out/dos
DIST_OUT ?= out/dist
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all host dos dist check unit e2e demo deps bench fuzz soak pictures clean

all: host dos

deps:
	./tools/install-deps.sh

host: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEL_DOS_DIR=$(abspath $(DOS_OUT)) >/dev/null
	cmake --build $(BUILD) -j$(JOBS)

dos:
	$(MAKE) -f pc/dos/dos.mk OUT=$(DOS_OUT)

# What a sysop downloads: the door archive and the host program's Debian package.
dist: host dos
	./tools/dist.sh $(BUILD) $(DOS_OUT) $(DIST_OUT)

# The tests are CTest's: labels unit, e2e and (the DOS program's) dosbox.
unit: host
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS) -L unit

e2e: host dos
	cd $(BUILD) && ctest --output-on-failure -L e2e

check: deps unit dist e2e

demo: host
	./tools/demo.sh $(BUILD)

bench: host dos
	./bench/run-all.sh $(BUILD) $(DOS_OUT)

fuzz:
	./fuzz/run.sh $${FUZZ_SECONDS:-3600}

soak: host dos
	BUILD_DIR=$(abspath $(BUILD)) CUT_POINTS=$${CUT_POINTS:-240} /usr/bin/python3 tests/e2e/test_cut_points.py
	BUILD_DIR=$(abspath $(BUILD)) POWER_CUT_TABLE=long /usr/bin/python3 tests/e2e/test_power_cut.py
	BUILD_DIR=$(abspath $(BUILD)) MANY_NODES_SECONDS=$${MANY_NODES_SECONDS:-300} /usr/bin/python3 tests/e2e/test_many_nodes.py
	BUILD_DIR=$(abspath $(BUILD)) DOS_DIR=$(abspath $(DOS_OUT)) SHARED_DOS_NODES=8 SHARED_HOST_NODES=4 SHARED_SECONDS=$${SHARED_SECONDS:-240} /usr/bin/python3 tests/e2e/test_shared_nodes.py
	BUILD_DIR=$(abspath $(BUILD)) DOS_DIR=$(abspath $(DOS_OUT)) SHARED_DOS_NODES=8 SHARED_HOST_NODES=4 SHARED_SECONDS=$${SHARED_SECONDS:-240} SHARED_MOUNTS=sshfs /usr/bin/python3 tests/e2e/test_shared_nodes.py
	BUILD_DIR=$(abspath $(BUILD)) SHARED_DOS_NODES=0 SHARED_HOST_NODES=6 SHARED_PLAYERS=150 SHARED_SECONDS=$${SHARED_DELAY_SECONDS:-120} /usr/bin/python3 tests/e2e/shared_nodes_sshfs_delay.py
	BUILD_DIR=$(abspath $(BUILD)) DOS_DIR=$(abspath $(DOS_OUT)) SHARED_DELAYS_MS=1 SHARED_DOS_NODES=2 SHARED_HOST_NODES=4 SHARED_PLAYERS=12 SHARED_DOS_VISITS=40 /usr/bin/python3 tests/e2e/shared_nodes_sshfs_delay.py

pictures: host
	/usr/bin/python3 tools/make-pictures.py $(BUILD) docs/pictures

clean:
	rm -rf $(BUILD) out

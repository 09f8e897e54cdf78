# The user's entry to the build. Everything builds with CMake and Ninja into build/.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all configure test run bench fuzz clean install

all: configure
	cmake --build $(BUILD) -j $(JOBS)

configure:
	@test -f $(BUILD)/build.ninja || cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Builds, makes a sample BBS in demo/ (once) and runs the unattended list job there.
run: all
	@test -f demo/FILESPEC.DAT || $(BUILD)/quendrix-sample demo --records 400
	cd demo && ../$(BUILD)/quendrix -e; status=$$?; \
	  echo "List written to $(CURDIR)/demo/ALLFILES.TXT (exit status $$status)"; exit $$status

# Installs the programs, manual pages and format files under PREFIX.
PREFIX ?= /usr/local
install: all
	cmake --install $(BUILD) --prefix $(PREFIX)

# Release build in its own tree, then the benchmark (bench/run.sh): times,
# memory and instructions per record of the list runs, and the report.
BENCH_BUILD ?= build-bench
bench:
	@test -f $(BENCH_BUILD)/build.ninja || cmake -S . -B $(BENCH_BUILD) -G Ninja \
	  -DCMAKE_BUILD_TYPE=Release -DQUENDRIX_TESTS=OFF
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target quendrix quendrix-sample bench-timer
	bash bench/run.sh $(BENCH_BUILD)

clean:
	rm -rf $(BUILD)

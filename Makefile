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

# Builds, makes a sample BBS in demo/ (once: again only when its database is
# gone, over what is left) and runs the unattended list job
# there, then the web exports of the same board.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target quendrix quendrix-sample quendrix-export
	@test -f demo/FILESPEC.DAT || $(BUILD)/quendrix-sample demo --records 400 --force
	cd demo && ../$(BUILD)/quendrix -e; status=$$?; \
	  echo "List written to $(CURDIR)/demo/ALLFILES.TXT (exit status $$status)"; exit $$status
	cd demo && ../$(BUILD)/quendrix-export --text ALLFILES.UTF8.TXT --html files.html --json files.json; \
	  status=$$?; echo "Exports written to $(CURDIR)/demo/ALLFILES.UTF8.TXT, files.html and files.json" \
	  "(exit status $$status)"; exit $$status

# Installs the programs (stripped), manual pages and format files under PREFIX.
PREFIX ?= /usr/local
install: all
	cmake --install $(BUILD) --prefix $(PREFIX) --strip

# Release build in its own tree, then the benchmark (bench/run.sh): times,
# memory and instructions per record of the list runs, and the report.
BENCH_BUILD ?= build-bench
bench:
	@test -f $(BENCH_BUILD)/build.ninja || cmake -S . -B $(BENCH_BUILD) -G Ninja \
	  -DCMAKE_BUILD_TYPE=Release -DQUENDRIX_TESTS=OFF
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target quendrix quendrix-export quendrix-sample bench-timer
	bash bench/run.sh $(BENCH_BUILD)

# libFuzzer programs (clang 14, address and undefined-behaviour sanitizers,
# fatal) in their own tree, each run for FUZZ_SECONDS (fuzz/run.sh); new
# inputs go to $(FUZZ_BUILD)/fuzz-corpus/, never into fuzz/corpus/.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz:
	@test -f $(FUZZ_BUILD)/build.ninja || CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja \
	  -DQUENDRIX_FUZZ=ON -DQUENDRIX_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) \
	  "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
	  "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined"
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	bash fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD)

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

clean:
	rm -rf $(BUILD)

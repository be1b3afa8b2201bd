# SPDX-License-Identifier: GPL-3.0-or-later
# The people's entry to the CMake build. `make test` and `make run` set up a fresh Debian machine.
BUILD      ?= build
ASAN_BUILD ?= build-asan
PREFIX     ?= /usr/local
DESTDIR    ?=
JOBS       ?= $(shell nproc)
GENERATOR  := $(shell command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")
CMAKE_ARGS ?=
SAMPLE     ?= $(BUILD)/sample-disc

.PHONY: all deps configure build test asan-test run bench fuzz install package format clean

all: build

deps:
	@tools/install-deps.sh

CONFIGURE  = cmake -S . -B $(BUILD) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVX_WERROR=ON

$(BUILD)/CMakeCache.txt:
	$(CONFIGURE) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_ARGS)

configure: deps $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# The same suite built with AddressSanitizer and UndefinedBehaviorSanitizer.
asan-test: deps
	cmake -S . -B $(ASAN_BUILD) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Debug -DKVX_SANITIZE=ON \
	  -DKVX_WERROR=ON $(CMAKE_ARGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

run: build
	@tools/run-sample.sh $(BUILD) $(SAMPLE)

bench: build
	@tools/bench/run-bench.sh $(BUILD)

# The disc-image reader under libFuzzer (clang): the file system and each descriptor reader,
# FUZZ_SECONDS shared among them; not part of `make test`.
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz:
	@tools/install-deps.sh --fuzz
	cmake -S tools/fuzz -B $(FUZZ_BUILD) -G "$(GENERATOR)" -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	tools/fuzz/run-fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Installing and packaging leave the machine's packages alone: they build with what is there.
# Both configure the install location first, since the installed program knows its own folder.
install:
	$(CONFIGURE) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)
	DESTDIR=$(DESTDIR) cmake --install $(BUILD)

# The Debian package, installing into /usr: $(BUILD)/kvxconv_VERSION_ARCH.deb, then lintian's
# verdict on it (where lintian is installed: `make deps`), failing on an error or a warning.
package:
	$(CONFIGURE) -DCMAKE_INSTALL_PREFIX=/usr $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && cpack -G DEB
	tools/lint-package.sh $(BUILD)/kvxconv_$$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' $(BUILD)/CMakeCache.txt)_$$(dpkg --print-architecture).deb

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)

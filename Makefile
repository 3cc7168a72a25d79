# Tesk: thin wrapper over CMake. `make run` and `make test` do all the set-up.
BUILD ?= build
SANITIZE ?= 0
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

# Debian packages the build, the tests and the benchmarks need.
DEB_PACKAGES := cmake ninja-build g++ pkg-config python3 \
  libgtest-dev libgmock-dev libbenchmark-dev \
  qt6-base-dev qt6-svg-dev libgl-dev \
  libfreetype-dev libfontconfig-dev libdeflate-dev zlib1g-dev \
  fonts-ipafont-mincho fonts-ipafont-gothic \
  gdal-bin libgdal-dev python3-gdal python3-qgis qgis-providers \
  libexpat1-dev libzip-dev \
  qt6-translations-l10n \
  xvfb xauth poppler-utils openbox xdotool x11-utils \
  dpkg-dev file desktop-file-utils shared-mime-info hyperfine \
  clang-format clang-tidy

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

ifeq ($(SANITIZE),1)
  BUILD := build-sanitize
  CMAKE_FLAGS += -DTESK_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
endif
ifneq ($(CI),)
  CMAKE_FLAGS += -DTESK_WERROR=ON
endif

.PHONY: deps build run test bench fuzz package clean samples format format-check tidy

deps:
	@missing=$$(for p in $(DEB_PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing: $$missing"; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# The viewer with every sample; without a display, PNGs in $(BUILD)/samples-png.
run: build
	@./tools/run-viewer.sh $(BUILD)/tesk samples $(BUILD)/samples-png

# The Debian package (CPack), $(BUILD)/tesk_VERSION_ARCH.deb; its library
# dependencies come from dpkg-shlibdeps (dpkg-dev).
package: build
	cd $(BUILD) && cpack -G DEB
	@ls -1 $(BUILD)/tesk_*.deb

# Under the sanitizers any finding fails its test; the system libraries'
# own caches are not leaks of ours.
SANITIZER_ENV := ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0

test: build
	cd $(BUILD) && $(SANITIZER_ENV) QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# The paint benchmarks (bench/run.sh), then whole processes against GDAL's
# tools (bench/whole_process.py); both print ratios measured in the same run.
bench: build
	./bench/run.sh $(BUILD)
	python3 bench/whole_process.py --tesk $(BUILD)/tesk --scaling
	python3 bench/dem_whole_process.py --tesk $(BUILD)/tesk

samples:
	python3 tools/make_samples.py
	python3 tools/make_dem_samples.py

clean:
	rm -rf build build-sanitize build-fuzz

# libFuzzer targets (clang), each run for FUZZ_SECONDS; new inputs that add
# coverage go to build-fuzz/corpus, findings to build-fuzz/findings.
FUZZ_SECONDS ?= 60
fuzz: deps
	@dpkg-query -W -f='$${Status}\n' clang libclang-rt-14-dev 2>/dev/null | grep -c '^install ok installed' | grep -q 2 || \
	  (DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends clang libclang-rt-14-dev)
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DTESK_FUZZ=ON -DBUILD_TESTING=OFF
	cmake --build build-fuzz -j $(JOBS)
	./tools/run-fuzz.sh build-fuzz $(FUZZ_SECONDS)

# House rules, made mechanical: clang-format over every C++ file the project
# owns (format rewrites them, format-check fails on any difference), and
# clang-tidy's checks of .clang-tidy over the build's compile commands.
CXX_SOURCES = $(shell git ls-files '*.cpp' '*.h' | grep -v '^fuzz/corpus/')
format:
	clang-format -i $(CXX_SOURCES)

format-check:
	clang-format --dry-run -Werror $(CXX_SOURCES)

tidy: build
	@echo "clang-tidy over the build's compile commands"
	run-clang-tidy -p $(BUILD) -quiet -j $(JOBS) '$(CURDIR)/(doc|render|view|app|cli|gdal)/.*\.cpp$$'

# The two set-up commands of a fresh Debian 12 machine: `make run` and `make test`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_DIR ?= $(HOME)/.cache/ccache
# One full build with debug information and its precompiled headers fills
# most of ccache's default 5 GB; with less room a precompiled header can be
# evicted, and every file built with it then misses. A size the user chose
# in ccache's own settings is kept (looked up when a recipe runs, after the
# dependencies brought ccache).
export CCACHE_MAXSIZE ?= $(shell s=$$(ccache -k max_size 2>/dev/null); \
  if [ -z "$$s" ] || [ "$$s" = 5.0G ]; then echo 16G; else echo "$$s"; fi)

.PHONY: run test bench deps configure build clean format

deps:
	scripts/install-deps

# `make run` and `make test` configure alike, warnings as errors in both, so
# whichever comes second finds every object built (and ccache holds one set).
configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DMOSSVANE_WERROR=ON

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/app/mossvane

# The benchmarks are built (not run) with everything else, so a change that
# breaks one fails here instead of rotting until someone runs `make bench`;
# one build of both keeps every core busy to the end, where the programs'
# last links would otherwise leave most of them idle.
#
# The tests run in two phases. First every test but the whole-window ones
# and the phone app's browser test, JOBS at once: they keep the cores busy.
# Then those (labels "window" and "browser"), WINDOWS at once: each spends
# most of its time waiting for the window or the page to draw or the
# scripted model to answer, and two of them keep two cores only half busy,
# so three run for every two cores (at least two, at most eight). Each
# counts as three processors, so on a small machine the browser test no
# longer holds every slot of the first phase alone. Both phases run; the
# target fails if either did.
WINDOWS ?= $(shell n=$$(( ($(JOBS) * 3 + 1) / 2 )); [ "$$n" -lt 2 ] && n=2; [ "$$n" -gt 8 ] && n=8; echo $$n)

test: configure
	scripts/check-layering
	cmake --build $(BUILD_DIR) -j $(JOBS) --target all benchmarks
	cd $(BUILD_DIR) && { \
	  ctest --output-on-failure -j $(JOBS) --timeout 300 -LE '^(window|browser)$$'; rest=$$?; \
	  ctest --output-on-failure -j $$((3 * $(WINDOWS))) --timeout 300 -L '^(window|browser)$$'; windows=$$?; \
	  [ $$rest -eq 0 ] && [ $$windows -eq 0 ]; }

# Timed only as the product is compiled, whatever a build that only checked
# them chose.
bench: build
	cmake -S . -B $(BUILD_DIR) -DMOSSVANE_BENCH_OPTIMISED=ON >/dev/null
	cmake --build $(BUILD_DIR) --target benchmarks -j $(JOBS)
	@set -e; for b in $(BUILD_DIR)/bench/*_bench; do [ -x "$$b" ] && "$$b"; done; true

format:
	find core app companion tools bench tests -name '*.cpp' -o -name '*.hpp' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR)

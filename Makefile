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
# The tests run in one ctest, side by side. The whole-window tests and the
# phone app's browser test (labels "window" and "browser") each spend most
# of their time waiting for the window or the page to draw or the scripted
# model to answer, and each keeps about half a core busy, so WINDOWS of
# them run at once, two for every core (at least two, at most eight). Each counts as three processors of the 3 x WINDOWS slots
# they get; the other tests have JOBS slots beside them and keep the cores
# busy meanwhile. The window tests weigh most (their COST), so ctest starts
# them first and they hold their slots while the rest fill the others. Run
# one after the other, the window tests would leave a third of a small
# machine idle for their whole length.
WINDOWS ?= $(shell n=$$(( $(JOBS) * 2 )); [ "$$n" -lt 2 ] && n=2; [ "$$n" -gt 8 ] && n=8; echo $$n)

test: configure
	scripts/check-layering
	cmake --build $(BUILD_DIR) -j $(JOBS) --target all benchmarks
	cd $(BUILD_DIR) && ctest --output-on-failure -j $$(($(JOBS) + 3 * $(WINDOWS))) --timeout 300

# Timed only as the product is compiled, whatever a build that only checked
# them chose.
bench: build
	cmake -S . -B $(BUILD_DIR) -DMOSSVANE_BENCH_OPTIMISED=ON -DMOSSVANE_OPT_LEVEL=2 >/dev/null
	cmake --build $(BUILD_DIR) --target benchmarks -j $(JOBS)
	@set -e; for b in $(BUILD_DIR)/bench/*_bench; do [ -x "$$b" ] && "$$b"; done; true

format:
	find core app companion tools bench tests -name '*.cpp' -o -name '*.hpp' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR)

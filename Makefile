# The two commands a user needs: `make demo` and `make test`.
BUILD     ?= build
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=
# The interpreter of the Python module: Debian's, which the Debian packages
# below (numpy, pytest, matplotlib) serve.
PYTHON    ?= /usr/bin/python3
# Debian packages the program and its Python module need to build (setup.py
# reads this list and names those missing).
BUILD_PACKAGES := cmake g++ make pkg-config libcairo2-dev nlohmann-json3-dev \
             python3-dev pybind11-dev python3-numpy
# And those the tests need besides (parallel: the user guide's command for many
# control files is run by a test; pytest for the Python module, matplotlib for
# its example, venv for the virtual environment of the Python guide).
PACKAGES  := $(BUILD_PACKAGES) libgtest-dev libbenchmark-dev libeigen3-dev libboost-math-dev \
             clang libclang-rt-14-dev parallel python3-pytest python3-matplotlib python3-venv

.PHONY: all deps configure build test python-install check-coverage demo examples bench sanitize fuzz clean

all: build

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ] && command -v apt-get >/dev/null; then \
	    echo "installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing >/dev/null; \
	  else \
	    echo "missing Debian packages:$$missing (install them with apt-get)"; exit 1; \
	  fi; \
	fi

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DHYPERFIT_PYTHON=ON \
	  -DPython3_EXECUTABLE=$(PYTHON) $(CMAKE_ARGS) >/dev/null

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The Python module into the site-packages of $(PYTHON), or of the virtual
# environment VENV made with --system-site-packages from it:
# make python-install VENV=~/hf-env
# Builds the module and the library it needs, not the program's tests.
python-install: configure
	cmake --build $(BUILD) --target hyperfit_python -j $(JOBS)
	@dest=$$($(if $(VENV),$(VENV)/bin/python,$(PYTHON)) -c 'import sysconfig; print(sysconfig.get_path("platlib"))') && \
	mkdir -p "$$dest/hyperfit" && \
	cp $(BUILD)/python/hyperfit/__init__.py $(BUILD)/python/hyperfit/_core*.so "$$dest/hyperfit/" && \
	echo "hyperfit installed in $$dest/hyperfit"

# The error bars against the truth: 1000 spectra each of a sextet and a doublet
# made by hfgen, fitted with a bootstrap of 200 refits (fixed seeds). `make test`
# runs the same check on 40 spectra with bounds widened to match.
COVERAGE_SPECTRA ?= 1000
check-coverage: build
	HF_COVERAGE_SPECTRA=$(COVERAGE_SPECTRA) $(BUILD)/tests/test_driver --gtest_filter='Coverage.*'

demo: build
	@sh tools/demo.sh $(BUILD)

examples: build
	@sh tools/run_examples.sh $(BUILD)

bench: deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DHYPERFIT_BENCH=ON -DHYPERFIT_TESTS=OFF >/dev/null
	cmake --build build-bench -j $(JOBS)
	@echo "benchmarks built in build-bench/bench/"

sanitize: deps
	cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Debug -DHYPERFIT_SANITIZE=ON \
	  -DHYPERFIT_PYTHON=OFF >/dev/null
	cmake --build build-san -j $(JOBS)
	cd build-san && ctest --output-on-failure -j $(JOBS)

# The fuzz targets, FUZZ_TIME seconds each (clang, libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer): whole runs on control files, seeded with the
# examples, the data-file readers, seeded with the files hfgen writes in
# every format, and the blocks of a control file read into values, written and
# read back (and through their JSON form), seeded with the examples. New inputs go to build-fuzz/corpus and corpus-data, findings to
# build-fuzz/findings. A run of 100 blocks with convolution and a hundred
# subspectra takes seconds. A thick-absorber fit thrown off by a wild count
# took 0.7 s in the release build and over 30 s in this instrumented one while
# its derivatives were differences of whole integrals; with the exact
# derivatives the seed examples/thick_foil.ctl takes 0.13 to 0.17 s here
# instead of 0.66 to 0.72 s, so the timeout of a control file is 30 s, as for
# a data file. Inputs are capped at 8 KB, room for a few blocks with counts or
# a data file of 256 channels.
FUZZ_TIME ?= 60
FUZZ_ARGS ?= -timeout=30 -max_len=8192 -rss_limit_mb=2048 -dict=fuzz/control.dict
FUZZ_DATA_ARGS ?= -timeout=30 -max_len=8192 -rss_limit_mb=2048 -dict=fuzz/datafile.dict
# The descriptions of a control file, written and read back (no fit).
FUZZ_BLOCK_ARGS ?= -timeout=30 -max_len=8192 -rss_limit_mb=2048 -dict=fuzz/control.dict
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug \
	  "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1" -DHYPERFIT_FUZZ=ON -DHYPERFIT_TESTS=OFF \
	  -DHYPERFIT_WERROR=OFF >/dev/null
	cmake --build build-fuzz --target fuzz_run fuzz_datafile fuzz_blocks hfgen -j $(JOBS)
	mkdir -p build-fuzz/corpus build-fuzz/start build-fuzz/findings \
	  build-fuzz/corpus-data build-fuzz/start-data build-fuzz/corpus-blocks
	cp examples/*.ctl fuzz/corpus/* build-fuzz/start/
	for f in columns channels spe mca mpa; do \
	  build-fuzz/hfgen --format $$f -o build-fuzz/start-data/doublet.$$f \
	    examples/sources/doublet.model || exit 1; \
	done
	build-fuzz/fuzz_run -max_total_time=$(FUZZ_TIME) $(FUZZ_ARGS) \
	  -artifact_prefix=build-fuzz/findings/ build-fuzz/corpus build-fuzz/start
	build-fuzz/fuzz_datafile -max_total_time=$(FUZZ_TIME) $(FUZZ_DATA_ARGS) \
	  -artifact_prefix=build-fuzz/findings/ build-fuzz/corpus-data build-fuzz/start-data
	build-fuzz/fuzz_blocks -max_total_time=$(FUZZ_TIME) $(FUZZ_BLOCK_ARGS) \
	  -artifact_prefix=build-fuzz/findings/ build-fuzz/corpus-blocks build-fuzz/start

clean:
	rm -rf $(BUILD) build-bench build-san build-fuzz out

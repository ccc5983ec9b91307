# The two commands a user needs: `make demo` and `make test`.
BUILD     ?= build
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=
# Debian packages the build and the tests need.
PACKAGES  := cmake g++ make libgtest-dev libbenchmark-dev libeigen3-dev libboost-math-dev \
             libcairo2-dev nlohmann-json3-dev

.PHONY: all deps configure build test demo examples bench sanitize clean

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
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS) >/dev/null

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: build
	@sh tools/demo.sh $(BUILD)

examples: build
	@sh tools/run_examples.sh $(BUILD)

bench: deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DHYPERFIT_BENCH=ON -DHYPERFIT_TESTS=OFF >/dev/null
	cmake --build build-bench -j $(JOBS)
	@echo "benchmarks built in build-bench/bench/"

sanitize: deps
	cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Debug -DHYPERFIT_SANITIZE=ON >/dev/null
	cmake --build build-san -j $(JOBS)
	cd build-san && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) build-bench build-san out

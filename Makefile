# Thin wrappers over cmake and ctest. `make demo` and `make test` install what
# is missing first (scripts/install-deps), then build incrementally.
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
GEN := -G Ninja

.PHONY: all deps build demo test bench install clean format fuzz

all: build

deps:
	@bash scripts/install-deps

build/build.ninja:
	cmake -S . -B build $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUOR_TESTS=OFF -DQUOR_BENCH=OFF

build: deps build/build.ninja
	cmake --build build -j $(JOBS)

demo: build
	@bash scripts/demo

build-test/build.ninja:
	cmake -S . -B build-test $(GEN) -DCMAKE_BUILD_TYPE=Debug -DQUOR_SANITIZE=ON -DQUOR_WERROR=ON -DQUOR_BENCH=OFF

test: deps build-test/build.ninja
	cmake --build build-test -j $(JOBS)
	cd build-test && ctest --output-on-failure -j $(JOBS) --timeout 600

build-bench/build.ninja:
	cmake -S . -B build-bench $(GEN) -DCMAKE_BUILD_TYPE=Release -DQUOR_TESTS=ON -DQUOR_BENCH=ON

bench: deps build-bench/build.ninja
	@bash scripts/install-deps bench
	cmake --build build-bench -j $(JOBS)
	@bash scripts/bench build-bench

# Debian's clang 16 with libstdc++ 12 hides std::expected behind the concepts
# feature level that GCC reports; clang implements what <expected> needs.
FUZZ_CXXFLAGS := -D__cpp_concepts=202002L -Wno-macro-redefined -fsanitize=address,undefined

build-fuzz/build.ninja:
	@bash scripts/install-deps fuzz
	CC=clang-16 CXX=clang++-16 cmake -S . -B build-fuzz $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUOR_FUZZ=ON -DQUOR_TESTS=OFF -DQUOR_BENCH=OFF \
	  "-DCMAKE_CXX_FLAGS=$(FUZZ_CXXFLAGS)"

fuzz: build-fuzz/build.ninja
	cmake --build build-fuzz -j $(JOBS)
	@bash scripts/fuzz build-fuzz

install: deps build/build.ninja
	cmake --build build -j $(JOBS)
	cmake --install build --prefix $(PREFIX)

format:
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf build build-test build-bench build-fuzz demo.png

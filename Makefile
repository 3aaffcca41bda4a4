# SPDX-License-Identifier: GPL-3.0-or-later
# make run   installs what is missing, builds and starts Zorbel Merit
# make test  installs what is missing, builds and runs every test
JOBS ?= $(shell nproc)
BUILD ?= build
TEST_BUILD ?= build-test

.PHONY: run build test deps-run deps-test package clean

deps-run:
	@tools/install-deps.sh run

deps-test:
	@tools/install-deps.sh test

build: deps-run
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZM_BUILD_TESTS=OFF -DZM_BUILD_BENCH=OFF
	cmake --build $(BUILD) -j$(JOBS)

run: build
	$(BUILD)/bin/zorbel-merit

test: deps-test
	tools/run-tests.sh

package: deps-test
	cmake -S . -B $(BUILD)-package -DCMAKE_BUILD_TYPE=Release -DZM_BUILD_TESTS=OFF -DZM_BUILD_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr
	cmake --build $(BUILD)-package -j$(JOBS)
	cd $(BUILD)-package && cpack -G DEB

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(BUILD)-release $(BUILD)-fuzz $(BUILD)-package

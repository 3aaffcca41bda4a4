# SPDX-License-Identifier: GPL-3.0-or-later
# Shortcuts for tools/dev, which also installs what is missing.
.PHONY: run test package bench clean
run:
	tools/dev run
test:
	tools/dev test
package:
	tools/dev package
bench:
	tools/install-deps.sh test
	cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DZM_BUILD_TESTS=OFF -DZM_BUILD_BENCH=ON
	cmake --build build-release -j$$(nproc)
	build-release/bench/bench_merit
clean:
	rm -rf build build-test build-fuzz build-release build-package

# Ferrow: the two main commands are `make run` and `make test`.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
GENERATOR := -G Ninja

# A fresh clone in another folder reuses the compiler cache.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
export CCACHE_MAXSIZE ?= 8G

.PHONY: all deps test run bench bench-compare build-release build-run build-test fuzz clean install package

all: build-release

deps:
	@bash scripts/install-deps.sh

# The sanitizer tree: line tables only (enough for the sanitizers' reports),
# and the tests compiled in batches; it builds from scratch in well under
# half an hour on two cores.
build/test/build.ninja: CMakeLists.txt Makefile
	cmake -S . -B build/test $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DFERROW_SANITIZE=ON -DFERROW_BUILD_BENCH=OFF -DFERROW_UNITY=ON \
		-DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1"

# Qt's automoc under Ninja can miss headers added to an existing tree (the
# link then lacks their vtables): it rescans on every build, in under a second.
RESCAN_MOC = find $(1) -path '*_autogen*' -name timestamp -delete 2>/dev/null || true

build-test: deps build/test/build.ninja
	@$(call RESCAN_MOC,build/test)
	cmake --build build/test -j $(JOBS)

test: build-test
	cd build/test && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --output-on-failure -j $(JOBS) --timeout 900

# One Release tree for the demo, the benchmarks and the release check; each
# command builds only the targets it runs.
build/release/build.ninja: CMakeLists.txt Makefile
	cmake -S . -B build/release $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DFERROW_BUILD_TESTS=ON -DFERROW_BUILD_BENCH=ON

RUN_TARGETS := FerrowDaemon FerrowUpdater quenmark.Tolvane2.extension quenmark.Tolvane2.contentfilter \
	v4tool distserver devbackend ferrowctl stats-dump ring-dump ipmap-dump filtercheck Ferrow ferrow-helper-testing

# Everything, tests and benchmarks included, at -O3 (compile check).
build-release: deps build/release/build.ninja
	@$(call RESCAN_MOC,build/release)
	cmake --build build/release -j $(JOBS)

build-run: deps build/release/build.ninja
	@$(call RESCAN_MOC,build/release)
	cmake --build build/release -j $(JOBS) --target $(RUN_TARGETS)

run: build-run
	@bash scripts/run-demo.sh build/release

bench: deps build/release/build.ninja
	cmake --build build/release -j $(JOBS) --target ferrow_benchmarks
	@bash scripts/run-bench.sh build/release

# The proxy beside dnsmasq and unbound under dnsperf (COMPARE_ARGS, e.g.
# "--sizes 100000 --duration 3 --threads 1").
bench-compare: build-run
	@bash bench/dns-compare $(COMPARE_ARGS)

fuzz:
	@bash scripts/install-deps.sh --fuzz
	CC=clang CXX=clang++ cmake -S . -B build/fuzz $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DFERROW_BUILD_FUZZ=ON -DFERROW_BUILD_BENCH=OFF -DFERROW_BUILD_TESTS=ON
	cmake --build build/fuzz -j $(JOBS) --target fuzz_v4artifact fuzz_dnsmessage
	@echo "Run: build/fuzz/tests/fuzz/fuzz_v4artifact -max_total_time=60 (or fuzz_dnsmessage)"

# Installs the daemon, the updater and their systemd units, the two
# extensions and ferrow-helper with its polkit actions (the helper installs
# the extensions' units when they are activated). Run as root, or with
# DESTDIR for staging.
PREFIX ?= /usr
PKGLIBDIR ?= $(PREFIX)/lib/ferrow
UNITDIR ?= /etc/systemd/system
POLKITDIR ?= $(PREFIX)/share/polkit-1/actions
UNITS := ferrow-daemon.service ferrow-updater.service ferrow-updater.timer

install: build-run
	cmake --build build/release -j $(JOBS) --target ferrow-helper
	install -d -m 0755 $(DESTDIR)$(PKGLIBDIR) $(DESTDIR)$(UNITDIR) $(DESTDIR)/var/lib/ferrow $(DESTDIR)$(POLKITDIR)
	install -m 0755 build/release/src/daemon/FerrowDaemon $(DESTDIR)$(PKGLIBDIR)/FerrowDaemon
	install -m 0755 build/release/src/updater/FerrowUpdater $(DESTDIR)$(PKGLIBDIR)/FerrowUpdater
	install -m 0755 build/release/src/dnsproxy/quenmark.Tolvane2.extension $(DESTDIR)$(PKGLIBDIR)/quenmark.Tolvane2.extension
	install -m 0755 build/release/src/contentfilter/quenmark.Tolvane2.contentfilter \
		$(DESTDIR)$(PKGLIBDIR)/quenmark.Tolvane2.contentfilter
	install -m 0755 build/release/src/helper/ferrow-helper $(DESTDIR)$(PKGLIBDIR)/ferrow-helper
	sed -e 's|@PKGLIBDIR@|$(PKGLIBDIR)|g' packaging/polkit/quenmark.Tolvane.helper.policy \
		> $(DESTDIR)$(POLKITDIR)/quenmark.Tolvane.helper.policy && chmod 0644 $(DESTDIR)$(POLKITDIR)/quenmark.Tolvane.helper.policy
	for unit in $(UNITS); do \
		sed -e 's|@PKGLIBDIR@|$(PKGLIBDIR)|g' -e 's|@UNITDIR@|$(UNITDIR)|g' packaging/systemd/$$unit \
			> $(DESTDIR)$(UNITDIR)/$$unit && chmod 0644 $(DESTDIR)$(UNITDIR)/$$unit || exit 1; \
	done
	@if [ -z "$(DESTDIR)" ]; then \
		getent group ferrow >/dev/null || groupadd --system ferrow; \
		chgrp ferrow /var/lib/ferrow; \
		if command -v systemctl >/dev/null && [ -d /run/systemd/system ]; then systemctl daemon-reload; fi; \
		echo "Start with: systemctl enable --now ferrow-daemon.service ferrow-updater.timer"; \
	fi

# The Debian package of the Release executables: build/package/ferrow_<version>_<arch>.deb.
package: build-run
	cmake --build build/release -j $(JOBS) --target ferrow-helper
	@bash packaging/build-deb.sh build/release build/package

clean:
	rm -rf build

# The two commands of the README:
#   make run    build the client and the local service, and run them
#   make test   run every test (what CI runs)
# and the installable package:
#   make package [KOVA_SERVICE_ORIGIN=https://…]   the .deb of the release profile
# Each installs what it needs first (scripts/bootstrap.sh with the sets of
# scripts/debian-packages.txt). `make build` builds everything of $(BUILD):
# the client, the service and the build tools, and the tests too with
# KOVA_TESTS=ON (which needs the test set: `make bootstrap`).
PROFILE ?= dev
KOVA_TESTS ?= OFF
BUILD   ?= build/$(PROFILE)
RELEASE_BUILD ?= build/release

.PHONY: run test bootstrap configure build package clean

# Every set, for a machine that is to build and test everything.
bootstrap:
	@scripts/bootstrap.sh run package test

configure:
	@scripts/bootstrap.sh run
	cmake -S . -B $(BUILD) -DKOVA_PROFILE=$(PROFILE) -DKOVA_TESTS=$(KOVA_TESTS)

build: configure
	cmake --build $(BUILD) -j2

# Only what it runs: a newcomer's first window waits for no test or tool.
run: configure
	cmake --build $(BUILD) -j2 --target kova kova-devservice
	@scripts/run.sh $(BUILD)

test:
	@scripts/bootstrap.sh run package test
	@scripts/test.sh

# The release profile's service origin comes from build-config/release.json,
# or from KOVA_SERVICE_ORIGIN; configuring stops when neither gives one.
package:
	@scripts/bootstrap.sh run package
	@KOVA_SERVICE_ORIGIN='$(KOVA_SERVICE_ORIGIN)' scripts/package.sh $(RELEASE_BUILD)

clean:
	rm -rf build dist

# The two commands of the README:
#   make run    build everything and run the client against the local service
#   make test   run every test (what CI runs)
PROFILE ?= dev
BUILD   ?= build/$(PROFILE)

.PHONY: run test bootstrap build clean

bootstrap:
	@scripts/bootstrap.sh

build: bootstrap
	cmake -S . -B $(BUILD) -DKOVA_PROFILE=$(PROFILE)
	cmake --build $(BUILD) -j2

run: build
	@scripts/run.sh $(BUILD)

test: bootstrap
	@scripts/test.sh

clean:
	rm -rf build dist

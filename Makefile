# Tournament hall system. See README.md.
SHELL := /bin/bash
PORT ?= 8081
# Where make build puts the application; parallel work may use its own folder.
APP_DIR ?= build/app
export APP_DIR

.PHONY: all run test build installer bench deps deps-build \
        test-server test-page test-e2e test-installer clean

all: build

deps:
	@scripts/deps.sh test

deps-build:
	@scripts/deps.sh build

# build/app/ holds exactly what the installer carries.
build: deps-build
	@rm -rf $(APP_DIR) && mkdir -p $(APP_DIR)
	@cp server/server.py $(APP_DIR)/server.py
	@if [ -d payload/app ] && [ -n "$$(ls -A payload/app)" ]; then cp -R payload/app/. $(APP_DIR)/; fi
	@if [ -f page/build.mjs ]; then node page/build.mjs; \
	 else printf '<!doctype html><meta charset="utf-8"><title>Ливарта</title><p>Страница ещё не собрана (the page is not built yet).</p>\n' > $(APP_DIR)/index.html; fi
	@echo "$(APP_DIR): $$(ls $(APP_DIR) | tr '\n' ' ')"

# Like an installed hall: program files are refreshed, data files in zal/ stay.
run: build
	@mkdir -p zal && cp -R $(APP_DIR)/. zal/
	cd zal && exec python3 server.py $(PORT)

test: deps build
	@scripts/test-all.sh

test-server: deps
	@scripts/suite.sh vermin && scripts/suite.sh server
test-page: deps
	@scripts/suite.sh page
test-e2e: deps build
	@scripts/suite.sh e2e
test-installer: deps build
	@scripts/suite.sh installer

installer: deps build
	@installer/build-windows.sh

bench: deps build
	@scripts/bench.sh

# A whole tournament day rehearsed; RUNS days in a row, SEED to repeat one.
.PHONY: rehearsal
RUNS ?= 1
rehearsal: deps build
	@node bench/rehearsal/day.mjs --runs $(RUNS) $(if $(SEED),--seed $(SEED))

# The short form alone (two mats, one server kill, one cut); make test runs it too.
.PHONY: rehearsal-short
rehearsal-short: deps build
	@node --test --test-timeout=900000 e2e/rehearsal.test.mjs

# Remakes the entry lists written by a real office suite (installs it when
# missing); the files are kept in the repository, so the tests need no suite.
.PHONY: office-fixtures
office-fixtures:
	@page/secretary/roster/test/make-office-fixtures.sh

clean:
	rm -rf build

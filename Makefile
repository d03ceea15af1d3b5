# The project's commands; thin wrappers over cmake and ctest.
BUILD    ?= build
JOBS     ?= 2
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 60
DEMO_OUT ?= demo-out

.PHONY: all build deps configure test test-asan test-tsan bench bench-peers install demo fuzz clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

configure: $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: deps
	$(MAKE) build
	cd $(BUILD) && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j $(JOBS)

bench: deps
	$(MAKE) build
	$(BUILD)/bench/velmar-bench

install: build
	@mkdir -p $(HOME)/.vst3 $(HOME)/.lv2
	@rm -rf "$(HOME)/.vst3/QM Velmar.vst3" "$(HOME)/.lv2/Velmar.lv2"
	@cp -R "$(BUILD)/Velmar_artefacts/Release/VST3/QM Velmar.vst3" $(HOME)/.vst3/
	@cp -R "$(BUILD)/Velmar_artefacts/Release/LV2/QM Velmar.lv2" $(HOME)/.lv2/Velmar.lv2
	@echo "installed VST3: $(HOME)/.vst3/QM Velmar.vst3"
	@echo "installed LV2:  $(HOME)/.lv2/Velmar.lv2"
	@mkdir -p $(HOME)/.local/bin
	@install -m 755 $(BUILD)/tools/velmar-render $(BUILD)/tools/velmar-table $(HOME)/.local/bin/
	@echo "installed tools: $(HOME)/.local/bin/velmar-render and velmar-table"

demo: deps
	$(MAKE) install
	@bash resources/demo/render-demo.sh $(BUILD) $(DEMO_OUT)

clean:
	rm -rf $(BUILD)

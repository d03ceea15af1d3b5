# The project's commands; thin wrappers over cmake and ctest.
BUILD    ?= build
JOBS     ?= 2
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 60
FUZZ_TIMEOUT ?= 10
FUZZ_RSS_MB ?= 2048
DEMO_OUT ?= demo-out

# The outside validators live beside the clone, in ../shared/validators, unless pointed elsewhere
# (taken from this file's folder now, before any other makefile is read).
VALIDATORS_BESIDE_CLONE := $(abspath $(dir $(lastword $(MAKEFILE_LIST)))../shared/validators)
VALIDATORS ?= $(VALIDATORS_BESIDE_CLONE)
PLUGINVAL ?= $(VALIDATORS)/pluginval
VST3_VALIDATOR ?= $(VALIDATORS)/vst3-validator
# What pluginval needs at run time (the VST3 validator needs only the C++ runtime).
VALIDATOR_PACKAGES = libasound2 libbrotli1 libflac12 libfreetype6 libjpeg62-turbo libogg0 libpng16-16 \
    libvorbis0a libvorbisenc2 libvorbisfile3 xvfb xauth

.PHONY: all build deps configure test test-asan test-tsan test-daw validate bench bench-peers install demo fuzz clean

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

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer, in its own build folder.
test-asan: deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMAR_SANITIZE=address,undefined \
	    -DVELMAR_BENCH=OFF -DVELMAR_TOOLS=OFF -DQM_AUTOMIX_PLUGIN=OFF
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	    xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j $(JOBS)

# The concurrency stress tests under ThreadSanitizer, in a binary of their own: the build compiles
# the shared code and these tests, no other.
test-tsan: deps
	cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMAR_SANITIZE=thread \
	    -DVELMAR_BENCH=OFF -DVELMAR_TOOLS=OFF -DQM_AUTOMIX_PLUGIN=OFF
	cmake --build build-tsan -j $(JOBS) --target velmar-concurrency-tests
	cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan.supp" \
	    xvfb-run -a -s "-screen 0 1280x1024x24" ./tests/velmar-concurrency-tests

# Velmar in a real DAW: headless Ardour renders, saves and reopens sessions with the VST3 and the
# LV2 on mono and stereo tracks and the mono LV2 on a mono track, and plays three tracks with QM
# Automix (VST3, then LV2) into a bus with Velmar; then the Standalone has to open its window
# under Xvfb.
test-daw:
	@bash scripts/install-deps.sh ardour x11-utils
	@$(MAKE) --no-print-directory configure
	cmake --build $(BUILD) -j $(JOBS) --target Velmar_VST3 Velmar_LV2 VelmarMono_LV2 Velmar_Standalone QMAutomix_VST3 \
	    QMAutomix_LV2 velmar-render
	@bash tests/daw/run.sh $(BUILD)

# Outside validators on both plug-ins: pluginval at strictness 10 on each VST3 and LV2, Steinberg's
# VST3 validator, default and extensive, on each VST3 (scripts/validate.sh).
validate:
	@PLUGINVAL="$(PLUGINVAL)" VST3_VALIDATOR="$(VST3_VALIDATOR)" bash scripts/validate.sh --check
	@bash scripts/install-deps.sh $(VALIDATOR_PACKAGES)
	@$(MAKE) --no-print-directory configure
	cmake --build $(BUILD) -j $(JOBS) --target Velmar_VST3 Velmar_LV2 VelmarMono_LV2 QMAutomix_VST3 QMAutomix_LV2
	@PLUGINVAL="$(PLUGINVAL)" VST3_VALIDATOR="$(VST3_VALIDATOR)" bash scripts/validate.sh $(BUILD)

# Five repetitions of every case; a slow moment of the shared machine only ever adds time, so the
# summary compares each case's best repetition. (Not interleaved: the cases share the process's
# channel table, and an Automix case's live channels would change a Velmar case that follows.)
BENCH_FLAGS ?= --benchmark_repetitions=5 --benchmark_min_time=0.2
bench: deps
	$(MAKE) build
	$(BUILD)/bench/velmar-bench $(BENCH_FLAGS)

# Velmar's LV2 beside peer EQ plug-ins from Debian, timed in one run through JUCE's LV2 hosting.
bench-peers:
	@bash scripts/install-deps.sh lsp-plugins-lv2 x42-plugins eq10q calf-plugins
	$(MAKE) configure
	cmake --build $(BUILD) -j $(JOBS) --target velmar-peers Velmar_LV2
	$(BUILD)/bench/peers/velmar-peers_artefacts/Release/velmar-peers

install: build
	@mkdir -p $(HOME)/.vst3 $(HOME)/.lv2
	@rm -rf "$(HOME)/.vst3/QM Velmar.vst3" "$(HOME)/.lv2/Velmar.lv2" "$(HOME)/.lv2/VelmarMono.lv2" \
	    "$(HOME)/.vst3/QM Automix.vst3" "$(HOME)/.lv2/QMAutomix.lv2"
	@cp -R "$(BUILD)/Velmar_artefacts/Release/VST3/QM Velmar.vst3" $(HOME)/.vst3/
	@cp -R "$(BUILD)/Velmar_artefacts/Release/LV2/QM Velmar.lv2" $(HOME)/.lv2/Velmar.lv2
	@cp -R "$(BUILD)/Velmar_artefacts/Release/LV2/QM Velmar Mono.lv2" $(HOME)/.lv2/VelmarMono.lv2
	@cp -R "$(BUILD)/automix/QMAutomix_artefacts/Release/VST3/QM Automix.vst3" $(HOME)/.vst3/
	@cp -R "$(BUILD)/automix/QMAutomix_artefacts/Release/LV2/QM Automix.lv2" $(HOME)/.lv2/QMAutomix.lv2
	@echo "installed VST3: $(HOME)/.vst3/QM Velmar.vst3 and $(HOME)/.vst3/QM Automix.vst3"
	@echo "installed LV2:  $(HOME)/.lv2/Velmar.lv2, $(HOME)/.lv2/VelmarMono.lv2 and $(HOME)/.lv2/QMAutomix.lv2"
	@mkdir -p $(HOME)/.local/bin
	@install -m 755 $(BUILD)/tools/velmar-render $(BUILD)/tools/velmar-table $(HOME)/.local/bin/
	@echo "installed tools: $(HOME)/.local/bin/velmar-render and velmar-table"

demo: deps
	$(MAKE) install
	@bash resources/demo/render-demo.sh $(BUILD) $(DEMO_OUT)

# libFuzzer on the state loader, the table reading, the renderer's audio-file reading and the voice
# library's file reader, each for FUZZ_SECONDS, under AddressSanitizer and UndefinedBehaviorSanitizer;
# an input slower than FUZZ_TIMEOUT fails.
FUZZ_BUILD ?= build-fuzz
fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVELMAR_SANITIZE=address,undefined \
	    -DVELMAR_FUZZ=ON -DVELMAR_TESTS=OFF -DVELMAR_BENCH=OFF -DVELMAR_TOOLS=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target velmar-fuzz-state velmar-fuzz-state-decode velmar-fuzz-table
	mkdir -p $(FUZZ_BUILD)/corpus-state
	cp -n tests/fuzz/corpus/state/* $(FUZZ_BUILD)/corpus-state/
	cd $(FUZZ_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1 \
	    ./tests/fuzz/velmar-fuzz-state -max_total_time=$(FUZZ_SECONDS) -timeout=$(FUZZ_TIMEOUT) -rss_limit_mb=$(FUZZ_RSS_MB) \
	    -dict=$(CURDIR)/tests/fuzz/state.dict -print_final_stats=1 corpus-state
	# The state's decoding alone, from the same seeds.
	cd $(FUZZ_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1 \
	    ./tests/fuzz/velmar-fuzz-state-decode -max_total_time=$(FUZZ_SECONDS) -timeout=$(FUZZ_TIMEOUT) -rss_limit_mb=$(FUZZ_RSS_MB) \
	    -dict=$(CURDIR)/tests/fuzz/state.dict -print_final_stats=1 corpus-state
	mkdir -p $(FUZZ_BUILD)/corpus-table
	cd $(FUZZ_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1 \
	    ./tests/fuzz/velmar-fuzz-table -max_total_time=$(FUZZ_SECONDS) -timeout=$(FUZZ_TIMEOUT) -max_len=3840 -print_final_stats=1 corpus-table
	# The table's decoding alone; one byte past the table picks the group.
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target velmar-fuzz-table-decode
	mkdir -p $(FUZZ_BUILD)/corpus-table-decode
	cd $(FUZZ_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1 \
	    ./tests/fuzz/velmar-fuzz-table-decode -max_total_time=$(FUZZ_SECONDS) -timeout=$(FUZZ_TIMEOUT) -max_len=3841 \
	    -print_final_stats=1 corpus-table-decode
	# The renderer's audio-file reading, from the small real files kept in tests/fuzz/audio-file-corpus
	# (made by make-audio-seeds.sh); what it finds goes into corpus-audio-file.
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target velmar-fuzz-audio-file
	mkdir -p $(FUZZ_BUILD)/corpus-audio-file
	cd $(FUZZ_BUILD) && ASAN_OPTIONS=detect_leaks=1 \
	    UBSAN_OPTIONS=halt_on_error=1:suppressions=$(CURDIR)/tests/fuzz/audio-file-ubsan.supp \
	    ./tests/fuzz/velmar-fuzz-audio-file -max_total_time=$(FUZZ_SECONDS) -timeout=$(FUZZ_TIMEOUT) -rss_limit_mb=2048 \
	    -print_final_stats=1 corpus-audio-file $(CURDIR)/tests/fuzz/audio-file-corpus
	# The voice library's file reader, from the seeds in tests/fuzz/corpus/voice-file; what it finds
	# goes into corpus-voice-file.
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target velmar-fuzz-voice-file
	mkdir -p $(FUZZ_BUILD)/corpus-voice-file
	cd $(FUZZ_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1 \
	    ./tests/fuzz/velmar-fuzz-voice-file -max_total_time=$(FUZZ_SECONDS) -timeout=$(FUZZ_TIMEOUT) -rss_limit_mb=$(FUZZ_RSS_MB) \
	    -max_len=65536 -dict=$(CURDIR)/tests/fuzz/voice-file.dict -print_final_stats=1 corpus-voice-file \
	    $(CURDIR)/tests/fuzz/corpus/voice-file

clean:
	rm -rf $(BUILD)

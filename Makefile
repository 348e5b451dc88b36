# Each command installs the Debian packages that it lacks. CMake does the building, under build/.
#
#   make image KERNEL=file OUT=file [KERNEL_BSS_SIZE=n]   pack a raw kernel binary
#   make run                      boot the example kernel in QEMU, on both roads
#   make test                     run every test
#   make lint                     check formatting and run clang-tidy
#   make bench [KERNEL=file]      count instructions and bytes
#   make fuzz [RUNS=n]            fuzz the decoder against liblzma

IMAGE_PACKAGES := cmake ninja-build xz-utils gcc-arm-none-eabi libstdc++-arm-none-eabi-dev \
                  libnewlib-dev
RUN_PACKAGES   := qemu-system-arm qemu-efi-arm
HOST_PACKAGES  := $(RUN_PACKAGES) g++ libgtest-dev libgmock-dev liblzma-dev libfdt-dev \
                  libunicorn-dev u-boot-qemu swtpm device-tree-compiler sbsigntool openssl
RUNS ?= 1000000

# These reach the recipes through the environment, unexpanded, so a path may hold any character.
override KERNEL := $(value KERNEL)
override OUT := $(value OUT)
export KERNEL OUT KERNEL_BSS_SIZE

.PHONY: boot-program host-packages image run test lint bench fuzz clean
.NOTPARALLEL:
.SILENT:

boot-program:
	tools/need-packages $(IMAGE_PACKAGES)
	tools/build target boot_program

host-packages:
	tools/need-packages $(IMAGE_PACKAGES) $(HOST_PACKAGES)

image: boot-program
	tools/make-image "$$KERNEL" "$$OUT" "$$KERNEL_BSS_SIZE"

run: boot-program
	tools/need-packages $(RUN_PACKAGES)
	tools/build target example_kernel
	tools/make-image build/target/example_kernel.bin build/example.img
	examples/run build/example.img

test: host-packages
	tools/build target
	tools/build host
	ctest --test-dir build/host --parallel "$$(nproc)" --output-on-failure --no-tests=error

lint: host-packages
	tools/need-packages clang-format clang-tidy libclang-rt-dev
	tools/build target
	tools/build host support
	tools/lint

bench: host-packages
	tools/build target boot_program bench_probe bench_liblzma
	tools/build host bench
	build/host/bench/bench $${KERNEL:+"$$KERNEL"}

fuzz: host-packages
	tools/need-packages clang libclang-rt-dev
	tools/build fuzz xz_fuzzer
	mkdir -p build/fuzz/corpus
	cd build/fuzz && tests/xz_fuzzer -fork="$$(nproc)" -runs=$(RUNS) -max_len=1024 -len_control=0 \
	    -timeout=20 -ignore_timeouts=0 -ignore_ooms=0 corpus

clean:
	rm -rf build

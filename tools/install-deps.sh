#!/usr/bin/env bash
# Installs every Debian 12 package the build, the programs and the tests need.
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
  build-essential cmake ninja-build pkgconf git ca-certificates \
  qtbase5-dev qtdeclarative5-dev qtquickcontrols2-5-dev libqt5serialport5-dev libqt5svg5-dev \
  qml-module-qtquick-controls2 qml-module-qtquick-controls qml-module-qtquick-layouts \
  qml-module-qtquick-dialogs qml-module-qtquick-window2 qml-module-qtquick-shapes \
  qml-module-qtgraphicaleffects qml-module-qt-labs-settings qml-module-qt-labs-platform \
  qml-module-qtqml-statemachine qml-module-qttest \
  libgrpc++-dev protobuf-compiler-grpc libprotobuf-dev protobuf-compiler libssl-dev \
  libspdlog-dev libfmt-dev libcxxopts-dev nlohmann-json3-dev libhowardhinnant-date-dev \
  libquazip5-dev libmagic-dev libmagic-mgc libexempi-dev libjpeg-dev zlib1g-dev tzdata \
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth libimage-exiftool-perl xdotool x11-utils unzip file \
  fonts-roboto-unhinted fonts-dejavu-core \
  gzip tar geographiclib-tools python3 python3-pyshp python3-sgp4 proj-data clang libclang-rt-14-dev socat \
  openssl wget python3-pyftpdlib curl gpsd >/dev/null

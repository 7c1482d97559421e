#!/usr/bin/env bash
# Installs, builds, lays out the demo installation in build/demo and starts
# the server there on port 17985. The demo's plain sources are copied afresh
# at every start and scrambled where the storage rule asks for it; the user's
# data lives in build/demo-user and is kept between starts. A first start
# fills it from demo/user: the demo auction and its pictures.
set -euo pipefail
# The physical path: the tools compare it with the paths they are given.
cd -P "$(dirname "$0")/.."
# One server per port: a running one keeps its installation untouched.
if (exec 3<> /dev/tcp/127.0.0.1/17985) 2> /dev/null; then
  echo "a server already answers on 127.0.0.1:17985; nothing changed (GET /app/exit_program ends it)" >&2
  exit 1
fi
bash scripts/install.sh
cmake -S . -B build/run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQA_TESTS=OFF -DQA_BENCH=OFF > /dev/null
cmake --build build/run -j "$(nproc)" --target quorvelauction-server crypthelper quorvelcompanion
rm -rf build/demo
cp -r demo build/demo
rm -rf build/demo/user
build/run/crypthelper "$PWD/build/demo/htdocs" > /dev/null
# The server starts the companion from its program folder by the
# "programName" of messages.properties.
install -m 755 build/run/quorvelcompanion "build/demo/$(sed -n 's/^programName=//p' demo/messages.properties | tr -d '\r')"
[ -d build/demo-user ] || cp -r demo/user build/demo-user
cd build/demo
exec ../run/quorvelauction-server "$PWD/../demo-user"

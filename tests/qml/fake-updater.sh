#!/bin/sh
# Stands in for qupdate in the QML tests: records how many arguments it was
# started with and what they were, one a line, in <HOME>/Documents.
record="$HOME/Documents/fake-updater.txt"
printf '%s\n' "$#" "$@" > "$record.part" && mv "$record.part" "$record"

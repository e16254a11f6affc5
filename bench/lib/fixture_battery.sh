#!/usr/bin/env bash
# fixture_battery.sh COMMAND...: runs the command in a private mount
# namespace where /sys/class/power_supply (a tmpfs) holds one fixture battery, BAT0 at
# 87 % and discharging (its attribute files and the uevent file that holds
# them all), so that a battery dockapp and its peer read the same battery
# on a machine without one. Needs root (unshare -m). The command keeps this
# script's pid.
set -euo pipefail
if [ -z "${QUOR_FIXTURE_BATTERY:-}" ]; then
  dir=$(mktemp -d "${TMPDIR:-/tmp}/quor-battery-XXXXXX")
  bat=$dir/BAT0
  mkdir -p "$bat"
  while IFS='=' read -r key value; do
    name=$(tr '[:upper:]' '[:lower:]' <<<"${key#POWER_SUPPLY_}")
    printf '%s\n' "$value" >"$bat/$name"
    printf '%s=%s\n' "$key" "$value" >>"$bat/uevent"
  done <<'EOF_ATTRS'
POWER_SUPPLY_NAME=BAT0
POWER_SUPPLY_TYPE=Battery
POWER_SUPPLY_STATUS=Discharging
POWER_SUPPLY_PRESENT=1
POWER_SUPPLY_TECHNOLOGY=Li-ion
POWER_SUPPLY_CYCLE_COUNT=211
POWER_SUPPLY_VOLTAGE_NOW=12100000
POWER_SUPPLY_POWER_NOW=9100000
POWER_SUPPLY_ENERGY_FULL_DESIGN=57000000
POWER_SUPPLY_ENERGY_FULL=50000000
POWER_SUPPLY_ENERGY_NOW=43500000
POWER_SUPPLY_CAPACITY=87
POWER_SUPPLY_MODEL_NAME=Fixture
POWER_SUPPLY_MANUFACTURER=Quor
EOF_ATTRS
  export QUOR_FIXTURE_BATTERY=$dir
  exec unshare -m "$0" "$@"
fi
# In memory, as sysfs is: listing a directory of a disk file system costs
# far more than listing sysfs, and only one of the two dockapps lists it.
mount -t tmpfs -o size=1m,mode=0755 quor-power-supply /sys/class/power_supply
cp -a "$QUOR_FIXTURE_BATTERY"/. /sys/class/power_supply/
exec "$@"

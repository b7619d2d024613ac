"""The Secret Service on the session bus, as another program on the desktop
sees it: for the tests that check what the client keeps in the keyring.

    secret-service.py state     {"running", "default", "locked"} of the service and its default collection
    secret-service.py items     every item of every collection, with its secret when it can be read
    secret-service.py lock      locks the default collection, as a user's "lock keyring" does
    secret-service.py unlock    unlocks it with the password on standard input, without a prompt

Answers JSON on standard output, which holds secrets: the caller keeps it
out of every log. Runs under Debian's python3 (python3-dbus).
"""
import json
import sys

import dbus

BUS_NAME = "org.freedesktop.secrets"
SERVICE_PATH = "/org/freedesktop/secrets"
SERVICE = "org.freedesktop.Secret.Service"
COLLECTION = "org.freedesktop.Secret.Collection"
ITEM = "org.freedesktop.Secret.Item"
PROPERTIES = "org.freedesktop.DBus.Properties"
# GNOME Keyring's own way to unlock with a password, where a user would type it into a prompt
KEYRING_INTERNAL = "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"


def service(bus):
    return dbus.Interface(bus.get_object(BUS_NAME, SERVICE_PATH), SERVICE)


def prop(bus, path, interface, name):
    return dbus.Interface(bus.get_object(BUS_NAME, path), PROPERTIES).Get(interface, name)


def default_collection(bus):
    path = service(bus).ReadAlias("default")
    return None if path == "/" else str(path)


def state(bus):
    if not bus.name_has_owner(BUS_NAME):
        return {"running": False, "default": None, "locked": None}
    default = default_collection(bus)
    locked = bool(prop(bus, default, COLLECTION, "Locked")) if default else None
    return {"running": True, "default": default, "locked": locked}


def items(bus):
    secrets = service(bus)
    _, session = secrets.OpenSession("plain", dbus.String("", variant_level=1))
    found = []
    for collection in prop(bus, SERVICE_PATH, SERVICE, "Collections"):
        for path in prop(bus, collection, COLLECTION, "Items"):
            locked = bool(prop(bus, path, ITEM, "Locked"))
            entry = {
                "collection": str(collection),
                "label": str(prop(bus, path, ITEM, "Label")),
                "attributes": {str(k): str(v) for k, v in prop(bus, path, ITEM, "Attributes").items()},
                "locked": locked,
                "secret": None,
            }
            if not locked:
                _, _, value, _ = dbus.Interface(bus.get_object(BUS_NAME, path), ITEM).GetSecret(session)
                entry["secret"] = bytes(value).decode("utf-8", "replace")
            found.append(entry)
    return {"default": default_collection(bus), "items": found}


def lock(bus):
    default = default_collection(bus)
    locked, prompt = service(bus).Lock([dbus.ObjectPath(default)])
    if prompt != "/" or not prop(bus, default, COLLECTION, "Locked"):
        raise SystemExit(f"the service did not lock {default} without a prompt")
    return {"locked": [str(p) for p in locked]}


def unlock(bus, password):
    default = default_collection(bus)
    _, session = service(bus).OpenSession("plain", dbus.String("", variant_level=1))
    secret = (session, dbus.ByteArray(b""), dbus.ByteArray(password.encode()), "text/plain")
    keyring = dbus.Interface(bus.get_object(BUS_NAME, SERVICE_PATH), KEYRING_INTERNAL)
    keyring.UnlockWithMasterPassword(dbus.ObjectPath(default), secret)
    return {"locked": bool(prop(bus, default, COLLECTION, "Locked"))}


def main():
    command = sys.argv[1] if len(sys.argv) == 2 else ""
    bus = dbus.SessionBus()
    if command == "state":
        answer = state(bus)
    elif command == "items":
        answer = items(bus)
    elif command == "lock":
        answer = lock(bus)
    elif command == "unlock":
        answer = unlock(bus, sys.stdin.read())
    else:
        raise SystemExit("usage: secret-service.py state|items|lock|unlock")
    json.dump(answer, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()

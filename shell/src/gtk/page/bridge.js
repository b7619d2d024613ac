// The script bridge. The shell injects this script at document start into
// the main frame, before the page's own scripts, with the placeholders
// filled in. It installs one frozen, non-enumerable object, window.__kova:
//
//   invoke(service, operation, args = {})  -> Promise: the operation's
//       result, or a rejection with the shell's text
//   registerCallback(fn, once = false)     -> numeric id the shell can
//       deliver values to (runCallback); a once-only callback is forgotten
//       after its first delivery
//   unregisterCallback(id), runCallback(id, value)
//   events.add(event, listener, callback, target)  the shell enters a
//       subscription here when it answers event:listen
//   events.remove(event, listener)  ends a subscription on the page side and
//       drops its receiver (the page then calls event:unlisten)
//   events.deliver(event, payload)  the shell delivers an event: each
//       listener of that name receives {event, payload, id}
//
// Events can carry sign-in tokens. The shell checks the page's origin before
// it sends a delivery, but the page may have changed by the time the script
// runs; so the listener table exists only in pages of the application's own
// origin, and a page of any other origin can neither enter a listener nor
// receive a delivery.
//
// The key that authenticates calls lives only in this closure: page code
// cannot read it, so a frame without this script cannot call the shell.
// Built-ins are captured before any page script can replace them.
(function () {
  "use strict";
  const KEY = "@KOVA_BRIDGE_KEY@";
  const CHANNEL = "@KOVA_BRIDGE_CHANNEL@";
  const APP_ORIGIN = "@KOVA_APP_ORIGIN@";
  // A document's origin never changes: taken once, before page scripts run.
  const OWN_PAGE = window.location.origin === APP_ORIGIN;

  const apply = Reflect.apply;
  const defineProperty = Object.defineProperty;
  const freeze = Object.freeze;
  const PromiseCtor = Promise;
  const promiseThen = Promise.prototype.then;
  const MapCtor = Map;
  const mapGet = Map.prototype.get;
  const mapSet = Map.prototype.set;
  const mapDelete = Map.prototype.delete;
  const mapForEach = Map.prototype.forEach;
  const arrayPush = Array.prototype.push;
  const arrayShift = Array.prototype.shift;
  const StringCtor = String;
  const stringify = JSON.stringify;
  const later = window.setTimeout.bind(window);

  // --- callbacks the shell can deliver to ---------------------------------
  const callbacks = new MapCtor();
  let nextCallback = 1;

  function registerCallback(fn, once) {
    if (typeof fn !== "function") throw new TypeError("registerCallback needs a function");
    const id = nextCallback++;
    apply(mapSet, callbacks, [id, { fn: fn, once: once === true }]);
    return id;
  }

  function unregisterCallback(id) {
    apply(mapDelete, callbacks, [id]);
  }

  function runCallback(id, value) {
    const entry = apply(mapGet, callbacks, [id]);
    if (entry === undefined) return false;
    if (entry.once) apply(mapDelete, callbacks, [id]);
    try {
      entry.fn(value);
    } catch (error) {
      later(function () {
        throw error;
      }, 0);
    }
    return true;
  }

  // --- the transport: a script message handler with reply -----------------
  let transport = null;

  function findTransport() {
    if (transport !== null) return true;
    const webkit = window.webkit;
    const handlers = webkit && webkit.messageHandlers;
    const handler = handlers && handlers[CHANNEL];
    if (handler && typeof handler.postMessage === "function") {
      transport = { handler: handler, post: handler.postMessage };
    }
    return transport !== null;
  }
  findTransport();

  function failureText(error) {
    if (error !== null && typeof error === "object" && typeof error.message === "string") return error.message;
    return StringCtor(error);
  }

  // Calls made before the transport is ready wait here, in order.
  const waiting = [];
  let retrying = false;

  function post(call) {
    let reply;
    try {
      reply = apply(transport.post, transport.handler, [call.message]);
    } catch (error) {
      call.reject(failureText(error));
      return;
    }
    apply(promiseThen, reply, [
      call.resolve,
      function (error) {
        call.reject(failureText(error));
      },
    ]);
  }

  function flush() {
    retrying = false;
    if (!findTransport()) {
      retrying = true;
      later(flush, 10);
      return;
    }
    while (waiting.length > 0) post(apply(arrayShift, waiting, []));
  }

  function send(call) {
    if (waiting.length === 0 && findTransport()) {
      post(call);
      return;
    }
    apply(arrayPush, waiting, [call]);
    if (!retrying) {
      retrying = true;
      later(flush, 0);
    }
  }

  // What JSON would drop without a word is refused instead, so the shell
  // never runs a call with arguments other than those given.
  function plainOnly(name, value) {
    const kind = typeof value;
    if (kind === "function" || kind === "symbol") throw new TypeError(kind);
    return value;
  }

  // The shell reads one JSON text whose first member is the key, and
  // nothing else; it checks the key before it parses. Arguments that
  // cannot be written as JSON (functions, symbols, cycles, nesting deeper
  // than the engine's stack) reject the call at once: every call settles.
  function invoke(service, operation, args) {
    return new PromiseCtor(function (resolve, reject) {
      let message;
      try {
        message = stringify(
          { key: KEY, service: service, operation: operation, args: args === undefined ? {} : args },
          plainOnly,
        );
      } catch (error) {
        reject("the call's arguments cannot be sent to the shell");
        return;
      }
      send({ message: message, resolve: resolve, reject: reject });
    });
  }

  // --- the event service's page-side listener table -----------------------
  // event name -> listener id -> { callback, target }
  const listeners = new MapCtor();

  function addListener(event, listener, callback, target) {
    if (!OWN_PAGE) return;
    let table = apply(mapGet, listeners, [event]);
    if (table === undefined) {
      table = new MapCtor();
      apply(mapSet, listeners, [event, table]);
    }
    apply(mapSet, table, [listener, { callback: callback, target: target }]);
  }

  function removeListener(event, listener) {
    const table = apply(mapGet, listeners, [event]);
    if (table === undefined) return;
    const entry = apply(mapGet, table, [listener]);
    apply(mapDelete, table, [listener]);
    if (entry !== undefined) unregisterCallback(entry.callback);
  }

  function deliver(event, payload) {
    if (!OWN_PAGE) return;
    const table = apply(mapGet, listeners, [event]);
    if (table === undefined) return;
    const due = [];
    apply(mapForEach, table, [
      function (entry, listener) {
        apply(arrayPush, due, [{ listener: listener, callback: entry.callback }]);
      },
    ]);
    for (let i = 0; i < due.length; i++) {
      runCallback(due[i].callback, { event: event, payload: payload, id: due[i].listener });
    }
  }

  defineProperty(window, "__kova", {
    value: freeze({
      invoke: invoke,
      registerCallback: registerCallback,
      unregisterCallback: unregisterCallback,
      runCallback: runCallback,
      events: freeze({ add: addListener, remove: removeListener, deliver: deliver }),
    }),
    enumerable: false,
    writable: false,
    configurable: false,
  });
})();

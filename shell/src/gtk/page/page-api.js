// The page's side of the script bridge. The shell injects this script at
// document start into the main frame, before the page's own scripts, with
// the placeholders filled in. It installs one frozen, non-enumerable object,
// window.__kova:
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
// Calls reach the shell only through the relay, which holds the key in a
// script world of its own (relay.js): nothing in this world can post
// to the shell directly. Built-ins are captured before any page script can
// replace them.
(function () {
  "use strict";
  const CALL_EVENT = "@KOVA_CALL_EVENT@";
  const ANSWER_EVENT = "@KOVA_ANSWER_EVENT@";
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
  const ArrayBufferCtor = ArrayBuffer;
  const isView = ArrayBuffer.isView;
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

  // --- the transport: DOM events to the relay -------------------------------
  // The relay (relay.js) lives in a script world of its own and holds
  // the key and the shell's channel; this world has neither. A call goes out
  // as a cancelable event whose detail is "<id>:<call as JSON>"; the relay
  // takes it by cancelling it, and answers with an event whose detail is the
  // JSON text [id, ok, value or failure text].
  const CustomEventCtor = CustomEvent;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const listen = EventTarget.prototype.addEventListener;
  const detailOf = Object.getOwnPropertyDescriptor(CustomEvent.prototype, "detail").get;
  const parse = JSON.parse;
  const isArray = Array.isArray;

  const pending = new MapCtor(); // call id -> { resolve, reject }
  let nextCall = 1;

  // Captured first, so a page listener cannot stop the answer before it.
  apply(listen, window, [
    ANSWER_EVENT,
    function (event) {
      const text = apply(detailOf, event, []);
      if (typeof text !== "string") return;
      let answer;
      try {
        answer = parse(text);
      } catch (error) {
        return;
      }
      if (!isArray(answer)) return;
      const call = apply(mapGet, pending, [answer[0]]);
      if (call === undefined) return;
      apply(mapDelete, pending, [answer[0]]);
      if (answer[1] === true) call.resolve(answer[2]);
      else call.reject(StringCtor(answer[2]));
    },
    true,
  ]);

  // False when the relay is not there yet: the call was not sent.
  function post(call) {
    const id = nextCall++;
    apply(mapSet, pending, [id, call]);
    // No prototype: the page cannot read the detail through a getter on
    // Object.prototype while the event is built.
    const event = new CustomEventCtor(CALL_EVENT, {
      __proto__: null,
      cancelable: true,
      detail: id + ":" + call.message,
    });
    if (!apply(dispatch, window, [event])) return true;
    apply(mapDelete, pending, [id]);
    return false;
  }

  // Calls made before the relay is ready wait here, in order.
  const waiting = [];
  let retrying = false;

  function flush() {
    retrying = false;
    while (waiting.length > 0) {
      if (!post(waiting[0])) {
        retrying = true;
        later(flush, 10);
        return;
      }
      apply(arrayShift, waiting, []);
    }
  }

  function send(call) {
    if (waiting.length === 0 && post(call)) return;
    apply(arrayPush, waiting, [call]);
    if (!retrying) {
      retrying = true;
      later(flush, 0);
    }
  }

  // What JSON would drop without a word is refused instead, so the shell
  // never runs a call with arguments other than those given. So is binary
  // data: a buffer would arrive as {}, and a typed array as an object of
  // numbered members, each written one by one (seconds for a megabyte).
  function plainOnly(name, value) {
    const kind = typeof value;
    if (kind === "function" || kind === "symbol") throw new TypeError(kind);
    if (isView(value) || value instanceof ArrayBufferCtor) throw new TypeError("binary data");
    return value;
  }

  // The shell reads one JSON text, the relay's key in front of the call's
  // members, and nothing else. Arguments that cannot be written as JSON
  // (functions, symbols, binary data, cycles, nesting deeper than the
  // engine's stack) reject the call at once: every call settles.
  function invoke(service, operation, args) {
    return new PromiseCtor(function (resolve, reject) {
      let message;
      try {
        message = stringify(
          { service: service, operation: operation, args: args === undefined ? {} : args },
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

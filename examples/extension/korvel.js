// korvel.js: the Korvel plug-ins' script objects for a browser extension,
// through the native-messaging host kvbridge ("org.korvel.kvbridge").
// Works in a Chromium MV3 service worker (importScripts("korvel.js")) and in
// Firefox background scripts (list it before your own script).
//
//   const bridge = korvel.connect();
//   const si = bridge.si;                    // the scripting interface
//   si.setCommandListener((command) => si.setCommandResult(command.clientId, reply));
//   await si.initServer(4590);               // or a pipe name, or nothing
//   const node = await bridge.files.openNode("/tmp");   // file access
//   if (await node.isDir) ...
//
// Every call the plug-ins answer synchronously answers a promise here;
// failures reject with an Error whose message is the plug-in's exception
// text. One bridge runs one server, as one plug-in instance does.
(function (global) {
  "use strict";

  const HOST_NAME = "org.korvel.kvbridge";
  // Results are sent in parts of at most this many UTF-16 units, well under
  // what a browser carries in one message.
  const RESULT_PART = 256 * 1024;

  const runtimeApi = () => {
    if (global.browser && global.browser.runtime && global.browser.runtime.connectNative)
      return global.browser.runtime;
    return global.chrome.runtime;
  };

  class KorvelError extends Error {
    constructor(reply) {
      super(reply.message);
      this.name = "KorvelError";
      this.op = reply.op;
    }
  }

  class Bridge {
    constructor(hostName) {
      this._pending = new Map();
      this._nextId = 1;
      this._parts = new Map();
      this.closed = false;
      this.onclose = null; // (reason) => ..., when the host ends
      this.onerror = null; // (reply) => ..., an error that answers no call
      this.si = new ScriptingInterface(this);
      this.files = new FileAccess(this);
      this._released = [];
      this._registry = typeof FinalizationRegistry === "function"
        ? new FinalizationRegistry((handle) => this._release(handle)) : null;
      this.port = runtimeApi().connectNative(hostName || HOST_NAME);
      this.port.onMessage.addListener((message) => this._receive(message));
      this.port.onDisconnect.addListener((port) => {
        const lastError = (port && port.error) || runtimeApi().lastError;
        const reason = lastError ? lastError.message : "the bridge ended";
        this.closed = true;
        for (const { reject } of this._pending.values()) reject(new Error(reason));
        this._pending.clear();
        if (this.onclose) this.onclose(reason);
      });
      this.ready = this._call({ type: "hello" }).then((reply) => {
        this.si.browserProcessId = reply.pid;
        return this;
      });
    }

    close() {
      if (!this.closed) this.port.disconnect();
      this.closed = true;
    }

    _post(message) {
      if (this.closed) throw new Error("the bridge is closed");
      this.port.postMessage(message);
    }

    _call(message) {
      return new Promise((resolve, reject) => {
        const id = this._nextId++;
        this._pending.set(id, { resolve, reject });
        try {
          this._post(Object.assign({ id }, message));
        } catch (e) {
          this._pending.delete(id);
          reject(e);
        }
      });
    }

    _receive(message) {
      if (message.type === "command") {
        // A long request comes in parts; the last one has no "more".
        const earlier = this._parts.get(message.clientId);
        const text = earlier === undefined ? message.request : earlier + message.request;
        if (message.more) {
          this._parts.set(message.clientId, text);
          return;
        }
        this._parts.delete(message.clientId);
        this.si._deliver({ clientId: message.clientId, request: text });
        return;
      }
      if ("errorCode" in message) this.si._state(message);
      const waiting = message.id !== undefined ? this._pending.get(message.id) : undefined;
      if (waiting) {
        this._pending.delete(message.id);
        if (message.type === "error") waiting.reject(new KorvelError(message));
        else waiting.resolve(message);
      } else if (message.type === "error" && this.onerror) {
        this.onerror(message);
      }
    }

    _track(object, handle) {
      if (this._registry) this._registry.register(object, handle, object);
    }

    _release(handle) {
      this._released.push(handle);
      if (this._released.length === 1) {
        // Gathered, so that a collection of many nodes is one message.
        Promise.resolve().then(() => {
          const handles = this._released;
          this._released = [];
          if (!this.closed) this._post({ type: "release", handles });
        });
      }
    }
  }

  class ScriptingInterface {
    constructor(bridge) {
      this._bridge = bridge;
      this._listener = null;
      this._queue = [];
      this.errorCode = 0;
      this.errorDescription = "OK";
      this.browserProcessId = undefined;
    }

    _state(reply) {
      this.errorCode = reply.errorCode;
      this.errorDescription = reply.errorDescription;
    }

    _deliver(command) {
      if (this._listener) this._listener(command);
      else this._queue.push(command);
    }

    // A port number (negative: 4590), a pipe name, or nothing for the
    // default pipe.
    async initServer(where) {
      const message = { type: "initServer" };
      // As the plug-in, which looks at its argument only when it has one.
      if (arguments.length === 1) {
        if (typeof where === "string") message.pipe = where;
        else if (where !== undefined && where !== null) message.port = where;
      }
      await this._bridge._call(message);
    }

    async stopServer() {
      await this._bridge._call({ type: "stopServer" });
      this._queue = [];
    }

    // fn(command) is called for each request as it arrives, with
    // command.clientId and command.request; requests that came before are
    // handed to it at once. null goes back to queueing.
    setCommandListener(fn) {
      this._listener = typeof fn === "function" ? fn : null;
      if (this._listener) {
        const queued = this._queue;
        this._queue = [];
        for (const command of queued) this._listener(command);
      }
    }

    // The requests that came since the last call, as the plug-in's
    // CommandIterator: next() gives a command, then undefined.
    async queryForCommands() {
      const commands = this._queue;
      this._queue = [];
      this.errorCode = 0;
      this.errorDescription = "OK";
      let position = 0;
      return { next: () => (position < commands.length ? commands[position++] : undefined) };
    }

    // Sends the response text for the client id; long texts go in parts.
    async setCommandResult(clientId, text) {
      if (arguments.length !== 2) {
        // The bridge answers with the plug-in's message for this.
        this._bridge._post({ type: "result" });
        return;
      }
      if (typeof text !== "string") {
        this._bridge._post({ type: "result", clientId: clientId === undefined ? null : clientId,
                             text: text === undefined ? null : text });
        return;
      }
      let start = 0;
      do {
        let end = Math.min(text.length, start + RESULT_PART);
        // Never between the two halves of a surrogate pair.
        const last = text.charCodeAt(end - 1);
        if (end < text.length && last >= 0xd800 && last <= 0xdbff) end--;
        const message = { type: "result", clientId, text: text.slice(start, end) };
        if (end < text.length) message.more = true;
        this._bridge._post(message);
        start = end;
      } while (start < text.length);
    }
  }

  function encodeArgument(value) {
    if (value instanceof Node) return { node: value._handle };
    if (value instanceof NodeIterator) return { iterator: value._handle };
    if (value === undefined) return null;
    return value;
  }

  function decodeValue(bridge, value) {
    if (value && typeof value === "object") {
      if (value.node !== undefined) return new Node(bridge, value.node);
      if (value.iterator !== undefined) return new NodeIterator(bridge, value.iterator);
    }
    return value;
  }

  async function fileCall(bridge, target, call, args, extra) {
    const message = Object.assign({ type: "file" }, target, call, extra || {});
    if (args) message.args = Array.from(args, encodeArgument);
    const reply = await bridge._call(message);
    return decodeValue(bridge, reply.value);
  }

  class FileAccess {
    constructor(bridge) {
      this._bridge = bridge;
      // What getDefaultDir reads as the extension's localStorage: an object,
      // or a function answering one (or a promise of one). By default the
      // background page's own localStorage where there is one.
      this.storage = () => {
        const storage = global.localStorage;
        if (!storage) return {};
        const values = {};
        for (let i = 0; i < storage.length; i++) {
          const key = storage.key(i);
          values[key] = storage.getItem(key);
        }
        return values;
      };
    }
    openNode(path) { return fileCall(this._bridge, {}, { method: "openNode" }, arguments); }
    readTextFile(node) { return fileCall(this._bridge, {}, { method: "readTextFile" }, arguments); }
    writeTextFile(node, text) { return fileCall(this._bridge, {}, { method: "writeTextFile" }, arguments); }
    appendTextFile(node, text) { return fileCall(this._bridge, {}, { method: "appendTextFile" }, arguments); }
    getNodesInDir(node) { return fileCall(this._bridge, {}, { method: "getNodesInDir" }, arguments); }
    makeDirectory(node) { return fileCall(this._bridge, {}, { method: "makeDirectory" }, arguments); }
    async getDefaultDir(name) {
      const values = typeof this.storage === "function" ? await this.storage() : this.storage;
      return fileCall(this._bridge, {}, { method: "getDefaultDir" }, arguments,
                      { localStorage: values || {} });
    }
  }

  // One path. Properties are read afresh from the file system on each use,
  // as the plug-in's are: `await node.exists`.
  class Node {
    constructor(bridge, handle) {
      this._bridge = bridge;
      this._handle = handle;
      bridge._track(this, handle);
    }
    _get(name) { return fileCall(this._bridge, { node: this._handle }, { get: name }); }
    _invoke(name, args) {
      return fileCall(this._bridge, { node: this._handle }, { method: name }, args);
    }
    get path() { return this._get("path"); }
    get leafName() { return this._get("leafName"); }
    get parent() { return this._get("parent"); }
    get exists() { return this._get("exists"); }
    get isDir() { return this._get("isDir"); }
    get isWritable() { return this._get("isWritable"); }
    get isReadable() { return this._get("isReadable"); }
    append(name) { return this._invoke("append", arguments); }
    clone() { return this._invoke("clone", arguments); }
    copyTo(node, name) { return this._invoke("copyTo", arguments); }
    moveTo(node, name) { return this._invoke("moveTo", arguments); }
    remove(recursive) { return this._invoke("remove", arguments); }
    // Lets go of the bridge's object now instead of at collection.
    release() {
      if (this._bridge._registry) this._bridge._registry.unregister(this);
      this._bridge._release(this._handle);
    }
  }

  class NodeIterator {
    constructor(bridge, handle) {
      this._bridge = bridge;
      this._handle = handle;
      bridge._track(this, handle);
    }
    next() {
      return fileCall(this._bridge, { iterator: this._handle }, { method: "next" }, []);
    }
    release() {
      if (this._bridge._registry) this._bridge._registry.unregister(this);
      this._bridge._release(this._handle);
    }
  }

  global.korvel = {
    HOST_NAME,
    connect: (hostName) => new Bridge(hostName),
    KorvelError,
    Node,
    NodeIterator,
  };
})(globalThis);

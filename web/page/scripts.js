// Classic scripts beside the page, loaded when first needed: a <script> tag
// works where a fetch does not (a page opened from disk).

const loading = new Map(); // src -> promise

/// Loads the script src once and resolves to window[name], the global it
/// defines; rejects (and tries again at the next call) when it cannot be loaded.
export function loadScript(src, name, what) {
  if (!loading.has(src)) {
    loading.set(src, new Promise((ok, fail) => {
      const script = document.createElement('script');
      script.src = src;
      script.onload = () => ok(window[name]);
      script.onerror = () => {
        loading.delete(src);
        script.remove();
        fail(new Error(`${what} could not be loaded`));
      };
      document.head.append(script);
    }));
  }
  return loading.get(src);
}

function (v) {
  if (window.__tvSc) window.__tvSc.scrollTop = v;
  return null;
}

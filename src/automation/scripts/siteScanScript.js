function () {
  var root = rootScroller();
  var pageHeight = root.scrollHeight;
  function isVisible(el) {
    var style = getComputedStyle(el);
    return style.display !== 'none' && style.visibility !== 'hidden' && el.getClientRects().length > 0;
  }
  function pageTop(el) { return el.getBoundingClientRect().top + window.scrollY; }

  // The cleaned text a box shows, at most `limit` characters. As innerText, but with a space
  // wherever the page lays two things side by side: innerText runs a row of inline-block tabs or
  // buttons together ("MonthlyYearly").
  function shownText(box, limit) {
    var out = '';
    var full = false;
    function settle() {
      out = out.replace(/\s+/g, ' ').replace(/^ /, '');
      full = out.length > limit + 1;
    }
    function add(text) {
      out += text;
      if (out.length > 4 * (limit + 1)) settle();
    }
    function walk(el) {
      if (full) return;
      var style = getComputedStyle(el);
      if (style.display === 'none') return;
      // Content the page does not lay out (inside a closed details, say) has no boxes.
      if (style.display !== 'contents' && el.getClientRects().length === 0) return;
      if (el.tagName === 'BR') { add(' '); return; }
      var apart = style.display !== 'inline' && style.display !== 'contents';
      var shown = style.visibility === 'visible';
      var closedDetails = el.tagName === 'DETAILS' && !el.open;
      if (apart) add(' ');
      for (var node = el.firstChild; node && !full; node = node.nextSibling) {
        if (node.nodeType === Node.ELEMENT_NODE) {
          if (!closedDetails || node.tagName === 'SUMMARY') walk(node);
        } else if (node.nodeType === Node.TEXT_NODE && shown && !closedDetails) {
          var text = node.data;
          if (style.textTransform === 'uppercase') text = text.toUpperCase();
          else if (style.textTransform === 'lowercase') text = text.toLowerCase();
          add(text);
        }
      }
      if (apart) add(' ');
    }
    walk(box);
    return clean(out).slice(0, limit);
  }

  var headerOffset = 12;
  var bars = document.querySelectorAll('header,nav');
  for (var b = 0; b < bars.length; b++) {
    var position = getComputedStyle(bars[b]).position;
    if (position === 'fixed' || position === 'sticky') { headerOffset = bars[b].offsetHeight + 12; break; }
  }

  var headings = [];
  var all = document.querySelectorAll('h1,h2,h3');
  for (var h = 0; h < all.length; h++) {
    var heading = all[h];
    var title = clean(heading.innerText);
    if (!isVisible(heading)) continue;
    if (heading.closest('nav,footer,[role=dialog],details,[data-slot=accordion-item]')) continue;
    if (title.length < 2) continue;
    if (heading.tagName === 'H3' && /\?$/.test(title)) continue;
    headings.push({ el: heading, title: title });
  }

  var sections = [];
  for (var i = 0; i < headings.length; i++) {
    var el = headings[i].el;
    var start = pageTop(el);
    var next = i + 1 < headings.length ? pageTop(headings[i + 1].el) : pageHeight;
    var box = el.closest('section,article');
    if (!box || box.offsetHeight > 0.7 * pageHeight) {
      box = el;
      while (box.parentElement && box.parentElement !== document.body
             && box.parentElement.offsetHeight < (next - start) + 260) {
        box = box.parentElement;
      }
    }
    var from = Math.min(start, pageTop(box));
    sections.push({
      title: headings[i].title.slice(0, 100),
      top: sections.length === 0 && from < window.innerHeight ? 0 : Math.max(0, from - headerOffset),
      height: Math.max(box.offsetHeight, next - start),
      anchor: box.id || el.id || '',
      text: shownText(box, 1600)
    });
  }

  // Stable by top; each kept section is at least 140 px below the one kept before it.
  var order = sections.map(function (s, index) { return { s: s, index: index }; });
  order.sort(function (a, b) { return a.s.top - b.s.top || a.index - b.index; });
  var kept = [];
  for (var k = 0; k < order.length && kept.length < 16; k++) {
    if (kept.length && order[k].s.top - kept[kept.length - 1].top < 140) continue;
    kept.push(order[k].s);
  }

  var SKIPPED_FILES = /\.(dmg|zip|pdf|png|jpg|jpeg|mp4|xml|txt)$/i;
  function keyOf(path) {
    var key = path.replace(/\/$/, '');
    return key === '' ? '/' : key;
  }
  var ownKey = keyOf(location.pathname);
  var seen = new Set(), links = [];
  var anchors = document.querySelectorAll('a[href]');
  for (var a = 0; a < anchors.length && links.length < 60; a++) {
    var url;
    try { url = new URL(anchors[a].getAttribute('href'), location.href); } catch (e) { continue; }
    if (url.origin !== location.origin || SKIPPED_FILES.test(url.pathname)) continue;
    url.hash = '';
    var key = keyOf(url.pathname);
    if (key === ownKey || seen.has(key)) continue;
    seen.add(key);
    var inner = anchors[a].innerText;
    var label = typeof inner === 'string' && inner !== '' ? inner : (anchors[a].getAttribute('aria-label') || '');
    links.push({ label: clean(label).slice(0, 60), href: url.href });
  }

  var meta = document.querySelector('meta[name=description], meta[property="og:description"]');
  return JSON.stringify({
    url: location.href,
    title: document.title,
    description: meta ? (meta.getAttribute('content') || '') : '',
    pageHeight: pageHeight,
    sections: kept,
    links: links
  });
}

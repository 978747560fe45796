// The Markdown preview page's own script. The application calls
// renderMarkdown(source, hasFolder, token, resetScroll) for every render and
// counts anything but a synchronous `true` as a failed render.
//
// CommonMark with tables; HTML in the source is shown as text. Local images
// are addressed through the application's asset scheme with the render's
// token, links to other local documents through its link scheme; web and
// mail links stay as they are (the application decides what a click does).
'use strict';

(function () {
  const md = window.markdownit('commonmark', { html: false, linkify: false, typographer: false })
    .enable('table');

  // A reference with a scheme ("https:", "mailto:") or a host ("//host").
  function isExternal(reference) {
    return /^[a-zA-Z][a-zA-Z0-9+.-]*:/.test(reference) || reference.startsWith('//');
  }

  function isLocal(reference) {
    return reference !== '' && !isExternal(reference) && !reference.startsWith('#')
      && !reference.startsWith('/');
  }

  let current = { hasFolder: false, token: '' };

  const defaultImage = md.renderer.rules.image;
  md.renderer.rules.image = function (tokens, index, options, env, self) {
    const token = tokens[index];
    const source = token.attrGet('src') || '';
    if (isLocal(source)) {
      if (current.hasFolder) {
        token.attrSet('src', 'vantrel-preview://asset/' + encodeURIComponent(current.token)
          + '?path=' + encodeURIComponent(source));
      } else {
        token.attrSet('src', '');
        token.attrSet('title', 'Local images show once the document is saved to a file');
      }
    }
    return defaultImage(tokens, index, options, env, self);
  };

  const defaultLinkOpen = md.renderer.rules.link_open
    || function (tokens, index, options, env, self) { return self.renderToken(tokens, index, options); };
  md.renderer.rules.link_open = function (tokens, index, options, env, self) {
    const token = tokens[index];
    const target = token.attrGet('href') || '';
    if (isLocal(target)) {
      token.attrSet('href', 'vantrel-link://document?path=' + encodeURIComponent(target));
    }
    return defaultLinkOpen(tokens, index, options, env, self);
  };

  window.renderMarkdown = function (source, hasFolder, token, resetScroll) {
    current = { hasFolder: hasFolder === true, token: String(token) };
    const html = md.render(String(source));
    const article = document.getElementById('article');
    article.innerHTML = html;
    if (resetScroll === true) {
      window.scrollTo(0, 0);
    }
    return true;
  };
})();

// Erzeugt von Pelmora: 2 Regel(n) für 4 URL(s).
// Hinweis: :rest* erfasst auch den Präfix ohne
// nachfolgenden Slash — geringfügig weiter als die Regex-Formate.
module.exports = {
  async redirects() {
    return [
      { source: "/alt", destination: "/neu", permanent: true },
      { source: "/blog/:rest*", destination: "/magazin/:rest*", permanent: true },
    ]
  },
}

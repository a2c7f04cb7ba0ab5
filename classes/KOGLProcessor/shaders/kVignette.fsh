// Vignette layer: the picture with its alpha divided by u_alpha, so the caller can make the
// layer pulse without a new texture.
precision highp float;
varying vec2 v_texCoord;
uniform sampler2D s_texture;
uniform float u_alpha;

void main()
{
    vec4 c = texture2D(s_texture, v_texCoord);
    gl_FragColor = vec4(c.rgb, c.a / u_alpha);
}

// Negative: one minus each colour channel, alpha kept.
precision highp float;
varying vec2 v_texCoord;
uniform sampler2D s_texture;

void main()
{
    vec4 c = texture2D(s_texture, v_texCoord);
    gl_FragColor = vec4(1.0 - c.rgb, c.a);
}
